// The process's command line and starting other processes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Remembers the arguments main() received. Called once by main(), after
// CaptureModulePath.
void CaptureCommandLine(int argc, char** argv);

// The whole command line (GetCommandLineW): the executable's path, quoted when
// it holds a blank, then the arguments, each quoted when needed.
std::u16string CommandLine();

// The command line without the program name and the blanks after it: what the
// application object receives as its tail.
std::u16string CommandLineTail();

// PathQuoteSpacesW: the path in double quotes when it contains a blank.
std::u16string QuotePathSpaces(std::u16string_view path);

// Splits a command line the way the platform it comes from does: the first
// token up to its closing quote as written, the others with the usual rules
// for quotes and backslashes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

using ProcessId = int;

// CreateProcessW for the program with these arguments: each argument reaches
// the new process exactly as given, whatever blanks, tabs, quotes or
// backslashes it holds (the Windows backend quotes them the way
// CommandLineToArgvW splits them). No descriptor but standard input, output
// and error is inherited, and the signal mask and handlers start fresh. The
// environment and working directory are this process's. *pid (when given)
// receives the new process's id. Not waited for unless asked to.
bool StartProcess(std::u16string_view program, const std::vector<std::u16string>& arguments,
                  ProcessId* pid = nullptr);

// How a process started here ended. On Windows every end is an exit code,
// a crash's too (0xC0000005 and the like).
struct ProcessEnd {
    enum class Kind { Exited, Signaled, WaitFailed };
    Kind kind = Kind::WaitFailed;
    int code = -1;  // Exited: the exit code; Signaled: the signal number
};

// Waits for a process started here.
ProcessEnd WaitForProcessEnd(ProcessId pid);

// Waits for a process started here and returns its exit code (128 plus the
// signal number when a signal ended it); -1 on failure.
int WaitForProcess(ProcessId pid);

// Asks a process started here to stop (SIGTERM).
void RequestProcessStop(ProcessId pid);

// ShellExecuteW with the verb "open" on a program file named relative to the
// working directory: it runs in a session of its own. Never searches PATH.
bool ShellOpen(std::u16string_view file);

}  // namespace platform
