// The unattended run: the whole update without a window, for installations
// without a desktop. The main thread plays the window's part as a message
// target that prints what a window would show; Ctrl-C and SIGTERM take the
// window's Abort path.
#pragma once

#include "platform/process.h"

namespace vl {

// Runs one update and returns the exit code: 0 updated, 3 no updates, 1
// failed or aborted (also when the updater replaced itself but could not
// start its successor).
int RunUnattended();

// Waits for the successor of a self-replacement and returns its exit code.
// A stop request meanwhile is passed on to it.
int WaitForSuccessor(platform::ProcessId successor);

}  // namespace vl
