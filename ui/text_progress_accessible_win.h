// The text progress bar as Windows' accessibility (MSAA, and UI Automation
// through it) presents it: the standard object of its client area, except
// that it answers as a progress bar (ROLE_SYSTEM_PROGRESSBAR) with the bar's
// name, its position as a percentage for its value and its window text for
// its description. Window's thread only.
#pragma once

#include <windows.h>

namespace vl {

// The answer to WM_GETOBJECT for the bar; 0 (let DefWindowProc answer) for
// any object but the client area, or when none can be made.
LRESULT AnswerBarAccessibleObject(HWND bar, WPARAM wParam, LPARAM lParam);

}  // namespace vl
