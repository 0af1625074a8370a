// The window system's start and end around the main window. The thread that
// starts it is the window's thread from then on.
#pragma once

namespace vl {

// Starts the toolkit (GTK, on the display of $DISPLAY). False when it cannot
// start, for example without a display.
bool StartWindowSystem();

// Ends what StartWindowSystem started. Every window is gone by then.
void StopWindowSystem();

}  // namespace vl
