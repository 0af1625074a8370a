// The terminal and stop signals, for running without a window.
#pragma once

#include <functional>

namespace platform {

// The Windows program is a window program without a console of its own:
// this gives its standard streams the console of the process that started
// it, when there is one, leaving streams the caller redirected where they
// go. Elsewhere the streams are the caller's already and this does nothing.
// Called once by main() before any output.
bool AttachCallerConsole();

bool StdoutIsTerminal();
bool StderrIsTerminal();

// Whether the terminal on standard output takes the control sequences that
// redraw a line (carriage return, erase to the end): not one whose TERM is
// "dumb"; on Windows, a console that takes virtual-terminal
// sequences (asked for here). False when standard output is no terminal.
bool StdoutTakesControls();

// The width of the terminal on standard output in columns; 0 when unknown.
int TerminalColumns();

// Calls onStop on a thread of its own whenever the process is asked to stop
// (Ctrl-C or SIGTERM; on Windows also Ctrl-Break or a closed console), until
// StopSignalWatcher. Call before starting threads that must not see the
// signals themselves. False when the watcher's thread cannot start; the
// signals then keep their default actions.
[[nodiscard]] bool StartStopSignalWatcher(std::function<void()> onStop);
void StopSignalWatcher();

}  // namespace platform
