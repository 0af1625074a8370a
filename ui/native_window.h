// What the window is to the desktop: its X11 window id, which other
// processes use to bring it to the front, and its keys when no control has
// the keyboard focus.
#pragma once

#include <wx/toplevel.h>

#include <cstdint>

namespace vl {

// The 32-bit X11 id of the top-level window (realised first if need be);
// 0 when the window is not an X11 window.
std::uint32_t NativeWindowId(wxTopLevelWindow* window);

// Esc and Enter pressed while no control of the window has the focus (say,
// right after the focused button was disabled) still reach the window's own
// key handling as wxEVT_CHAR_HOOK, as a dialog gets them on Windows.
void RouteKeysWithoutFocus(wxTopLevelWindow* window);

}  // namespace vl
