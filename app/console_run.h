// The unattended run: the whole update without a window, for installations
// without a desktop. The main thread plays the window's part as a message
// target that prints what a window would show; Ctrl-C and SIGTERM take the
// window's Abort path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/update_observer.h"
#include "platform/process.h"

namespace vl {

// A relative path as the console shows it: with the platform's separator.
std::u16string ShownPath(const std::u16string& relativePath);

// A run's failure as one line on standard error: "Updater.exe: ", the text,
// the failed file if one is named, and the cause in words.
void PrintRunFailure(const RunEnd& end);

// The check's observer: nothing on standard output (scripts read the exit
// code), and a failure as one line on standard error, which is there even
// when the log is held by a running update.
class CheckObserver final : public NoObserver {
  public:
    void Finished(const RunEnd& end) override;
};

// Runs one update and returns the exit code: 0 updated, 3 no updates, 1
// failed or aborted (also when the updater replaced itself but could not
// start its successor).
int RunUnattended();

// Waits for the successor of a self-replacement and returns its exit code.
// A stop request meanwhile is passed on to it. Any other end (a signal, a
// crash, a code an unattended run never gives, a failed wait) is said on
// standard error and added to the log of appName, and gives 1.
int WaitForSuccessor(platform::ProcessId successor, std::u16string_view appName);

// The exit code for a successor's end: its own when it is one that an
// unattended run gives (0, 1, 3, 4), else 1 with *why saying what happened.
int SuccessorExitCode(const platform::ProcessEnd& end, std::string* why);

}  // namespace vl
