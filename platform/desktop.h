// The desktop: whether there is one, and bringing another process's window
// to the front.
#pragma once

#include <cstdint>

namespace platform {

// Whether a display can be opened (X11, $DISPLAY).
bool DisplayAvailable();

// SetForegroundWindow, with ShowWindow(SW_RESTORE) when the window is
// minimised, for a window named by its X11 window id. False without a
// display or when the window does not exist.
bool BringWindowToFront(std::uint32_t windowId);

}  // namespace platform
