// The terminal and stop signals, for running without a window.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// The Windows program is a window program without a console of its own:
// this gives its standard streams the console of the process that started
// it, when there is one, leaving streams the caller redirected where they
// go. Elsewhere the streams are the caller's already and this does nothing.
// Called once by main() before any output.
bool AttachCallerConsole();

bool StdoutIsTerminal();
bool StderrIsTerminal();

// How standard output can redraw a line in place.
enum class LiveLine {
    None,      // no terminal, or one that cannot (TERM=dumb): plain lines only
    Controls,  // carriage return and erase to the end of the line
    Padding,   // carriage return only, blanks over what a longer line left: a
               // Windows console that refuses virtual-terminal sequences
};
// On Windows this asks the console for virtual-terminal processing.
LiveLine StdoutLiveLine();

// UTF-8 text to standard output or error, through their stdio streams. A
// Windows console is given it as wide characters, whatever its code page;
// a file or pipe gets the UTF-8 bytes.
void WriteOut(std::string_view utf8);
void WriteErr(std::string_view utf8);

// What asks an unattended run to stop, as the usage names it.
const char* StopRequestKeys();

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
