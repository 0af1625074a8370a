#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vltest {

class TempDir;

struct RunOptions {
    std::vector<std::string> argv{};           // argv[0] is looked up in PATH unless it holds a '/'
    std::string workingDirectory{};            // empty: the caller's
    std::map<std::string, std::string> env{};  // set or override
    std::vector<std::string> unsetEnv{};
    std::chrono::milliseconds timeout{60000};  // Run() only; the whole process group is killed then
    std::optional<std::string> stdinText{};    // none: stdin is /dev/null
    // When set (e.g. "nobody"), the child takes that user's uid/gid before exec
    // and changes to workingDirectory as that user. Needs root.
    std::string runAsUser{};
};

struct RunResult {
    int exitCode = -1;  // exit status, or 128+signal
    bool timedOut = false;
    std::string stdoutText{};
    std::string stderrText{};
    std::string startError{};  // why the program could not be started (exitCode is 127 then)

    bool ok() const { return startError.empty() && !timedOut && exitCode == 0; }
};

// Runs a program to its end, capturing stdout and stderr separately. The child
// leads its own process group so that a timeout takes its children down too.
// Inside a TEST body write vltest::Run: testing::Test::Run hides the short name.
RunResult Run(const RunOptions& options);

// A program left running in the background, in its own process group, its
// output going to files that stay readable after it ends. The destructor kills
// the group and reaps the process if that has not happened yet.
class SpawnedProcess {
  public:
    SpawnedProcess(SpawnedProcess&& other) noexcept;
    SpawnedProcess& operator=(SpawnedProcess&& other) noexcept;
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;
    ~SpawnedProcess();

    pid_t pid() const { return pid_; }
    // Empty when the program started; otherwise why it did not (it is then reaped).
    const std::string& startError() const { return startError_; }

    // Sends the signal to the whole process group; false once the process is reaped.
    bool Kill(int signal);
    // Reaps the process if it ends within the timeout: exit status or 128+signal.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // True until the process has ended (it is not reaped by this).
    bool Running();
    // SIGTERM to the group, SIGKILL to whatever is left after the grace time,
    // then reaps. Returns the exit status or 128+signal.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

    std::string Stdout() const;
    std::string Stderr() const;
    const std::string& stdoutPath() const { return stdoutPath_; }
    const std::string& stderrPath() const { return stderrPath_; }

  private:
    friend SpawnedProcess Spawn(const RunOptions& options);
    SpawnedProcess();
    void Release() noexcept;

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::string startError_;
    std::unique_ptr<TempDir> outputDir_;
    std::string stdoutPath_;
    std::string stderrPath_;
};

SpawnedProcess Spawn(const RunOptions& options);

}  // namespace vltest
