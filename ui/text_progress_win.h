// The text progress bar of the Windows window, a control of the program's
// own (window class "VLTextProgress"): it takes the range and position
// messages of a progress bar (PBM_SETRANGE32, PBM_SETRANGE, PBM_SETPOS,
// PBM_GETPOS, PBM_GETRANGE) and draws its window text over the bar, centred
// on one line, as written (no "&" prefixes), cut with an ellipsis when too
// long, in one colour over the filled part and another over the rest. It
// draws itself in every look, visual styles or not. Window's thread only.
#pragma once

#include <windows.h>

#include <string>

namespace vl {

inline constexpr wchar_t kTextProgressClass[] = L"VLTextProgress";

// Registers the window class for this module; true when it is registered
// (also when it was already). Before the first dialog that uses it.
bool RegisterTextProgressClass();

// What a screen reader calls the bar (its window text is what it shows).
void SetTextProgressName(HWND bar, const std::wstring& name);
std::wstring TextProgressName(HWND bar);

}  // namespace vl
