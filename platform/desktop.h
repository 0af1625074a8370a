// The desktop: whether there is one, and bringing another process's window
// to the front.
#pragma once

#include <cstdint>

namespace platform {

// Whether a display can be opened (X11, $DISPLAY). The connection that
// found out stays open until ReleaseDisplay: an X server without other
// clients resets when its last connection closes, and a connection opened
// during the reset (the toolkit's own, just after) fails. Main thread.
bool HoldDisplay();
void ReleaseDisplay();

// SetForegroundWindow, with ShowWindow(SW_RESTORE) when the window is
// minimised, for a window named by its X11 window id. False without a
// display or when the window does not exist.
bool BringWindowToFront(std::uint32_t windowId);

}  // namespace platform
