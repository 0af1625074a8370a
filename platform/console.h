// The terminal and stop signals, for running without a window.
#pragma once

#include <functional>

namespace platform {

bool StdoutIsTerminal();
bool StderrIsTerminal();

// Calls onStop on a thread of its own whenever the process is asked to stop
// (Ctrl-C or SIGTERM), until StopSignalWatcher. Call before starting threads
// that must not see the signals themselves.
void StartStopSignalWatcher(std::function<void()> onStop);
void StopSignalWatcher();

}  // namespace platform
