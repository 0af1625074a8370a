// The process runner and temporary folders that every other test builds on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "process_runner.h"
#include "temp_dir.h"

namespace vltest {
namespace {

using Clock = std::chrono::steady_clock;

// Gone, or a zombie waiting for init: either way no longer running.
bool ProcessGone(pid_t pid) {
    // The line looks like "42 (sleep) Z 1 ...", with the state one space after the name. The name
    // may itself contain a parenthesis, so the last one is searched for. An empty text means the
    // /proc entry is gone.
    std::string stat = ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

// Follows one folder through creation, a move and destruction, and checks that moving does not
// remove it.
TEST(TempDirTest, WritesReadsAndRemovesItsTree) {
    std::string where;
    {
        TempDir dir;
        where = dir.path();
        // The explicit length of 5 keeps the zero byte, which would otherwise end the string after
        // "a". Together with 0xff and the newline it shows that content is stored as raw bytes.
        const std::string bytes("a\0b\xff\n", 5);
        dir.WriteFile("x/y/z.bin", bytes);
        EXPECT_TRUE(dir.Exists("x/y/z.bin"));
        EXPECT_FALSE(dir.Exists("x/none"));
        EXPECT_EQ(dir.ReadFile("x/y/z.bin"), bytes);
        EXPECT_EQ(ReadFileBytes(dir.path() + "/x/y/z.bin"), bytes);
        EXPECT_THROW(dir.ReadFile("x/none"), std::runtime_error);
        // Takes over the folder; both objects are then destroyed at the end of this block, and the
        // check after it expects the path to be gone.
        TempDir moved(std::move(dir));
        EXPECT_EQ(moved.path(), where);
    }
    EXPECT_NE(::access(where.c_str(), F_OK), 0);
}

TEST(RunTest, CapturesOutputsAndAppliesStdinEnvironmentAndFolder) {
    TempDir dir;
    ::setenv("VL_RUNNER_GONE", "still here", 1);
    // One script covers each option: cat repeats stdin, ${VL_RUNNER_GONE-unset} prints "unset"
    // only if the variable is really absent and not just empty, and pwd shows the folder. The exit
    // code 3 differs from both success and the 127 of a failed start.
    RunResult r = vltest::Run(
        {.argv = {"sh", "-c",
                  "cat; echo \"$VL_A-${VL_RUNNER_GONE-unset}\"; pwd; echo oops >&2; exit 3"},
         .workingDirectory = dir.path(),
         .env = {{"VL_A", "set"}},
         .unsetEnv = {"VL_RUNNER_GONE"},
         .stdinText = "typed\n"});
    ::unsetenv("VL_RUNNER_GONE");
    EXPECT_TRUE(r.startError.empty()) << r.startError;
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.stdoutText, "typed\nset-unset\n" + dir.path() + "\n");
    EXPECT_EQ(r.stderrText, "oops\n");
}

// Tells apart the ways a run can go wrong, which share exit codes but differ in timedOut and
// startError.
TEST(RunTest, ReportsSignalsTimeoutsAndStartFailures) {
    struct Case {
        std::string name;
        RunOptions options;
        int exitCode;
        bool timedOut;
        bool startError;
    };
    // The codes work out as 128 + 15 = 143 for SIGTERM and 128 + 9 = 137 for the timeout's
    // SIGKILL. The missing program and user are found before the fork, whereas the missing folder
    // fails in the child and comes back through the error pipe.
    const std::vector<Case> cases = {
        {"killed by a signal",
         {.argv = {"sh", "-c", "kill -TERM $$"}},
         128 + SIGTERM,
         false,
         false},
        {"timeout",
         {.argv = {"sleep", "30"}, .timeout = std::chrono::milliseconds(300)},
         128 + SIGKILL,
         true,
         false},
        {"no such program", {.argv = {"vltest-no-such-program"}}, 127, false, true},
        {"no such folder",
         {.argv = {"true"}, .workingDirectory = "/nonexistent/vltest"},
         127,
         false,
         true},
        {"no such user", {.argv = {"true"}, .runAsUser = "vltest-no-such-user"}, 127, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        RunResult r = vltest::Run(c.options);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(!r.startError.empty(), c.startError) << r.startError;
        // Far below the 30 seconds of the sleep, so the timeout must really have cut it short.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(RunTest, TimeoutKillsTheWholeProcessGroup) {
    // The shell prints its background child's pid, then waits for it.
    RunResult r = vltest::Run({.argv = {"sh", "-c", "sleep 30 & echo $!; wait"},
                               .timeout = std::chrono::milliseconds(500)});
    // Has to stop the test on failure, as the next line parses output that is only sure to be
    // useful if the script ran as planned.
    ASSERT_TRUE(r.timedOut);
    const pid_t grandchild = std::stoi(r.stdoutText);
    // Run() reaps only the shell. The grandchild is left to another process to reap and may take a
    // moment to vanish, hence the polling.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!ProcessGone(grandchild) && Clock::now() < deadline) ::usleep(10000);
    EXPECT_TRUE(ProcessGone(grandchild));
}

// The started process lists its own descriptor table. Giving stdin text makes the runner open a
// temporary file too, so that descriptor is covered along with the pipes.
TEST(RunTest, ChildInheritsNoDescriptorOfTheRunner) {
    RunResult r = vltest::Run({.argv = {"sh", "-c", "ls /proc/$$/fd"}, .stdinText = "x"});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    std::istringstream fds(r.stdoutText);
    int fd = 0;
    while (fds >> fd) {
        // 0, 1 and 2 are the standard streams the runner sets up on purpose.
        if (fd <= 2) continue;
        // Anything else must be one the test program itself had open without
        // close-on-exec, not one the runner made.
        int flags = ::fcntl(fd, F_GETFD);
        EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) == 0) << "descriptor " << fd << " leaked";
    }
}

// Checks both sides of the user change: a file of root's is refused, and the same file can be read
// once it is handed over.
TEST(RunTest, RunsAsAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
    TempDir dir;  // mkdtemp makes it 0700, owned by root
    dir.WriteFile("secret", "x");
    RunResult id = vltest::Run({.argv = {"id", "-u"}, .runAsUser = "nobody"});
    EXPECT_EQ(id.stdoutText, "65534\n") << id.startError << id.stderrText;
    // The full path is used without a working folder, so the refusal comes from cat itself and
    // appears in its stderr, not as a start failure.
    RunResult refused = vltest::Run({.argv = {"cat", dir.Path("secret")}, .runAsUser = "nobody"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.stderrText.find("Permission denied"), std::string::npos)
        << refused.stderrText;
    // Needed before the next run, because the runner enters the working folder only after it has
    // changed user, and a 0700 folder owned by root would refuse that.
    ASSERT_TRUE(dir.ChownTree("nobody"));
    RunResult allowed = vltest::Run(
        {.argv = {"cat", "secret"}, .workingDirectory = dir.path(), .runAsUser = "nobody"});
    EXPECT_EQ(allowed.stdoutText, "x") << allowed.startError << allowed.stderrText;
}

// Takes a background process through each way of ending and then checks the same end state:
// reaped, no longer signallable, output still readable.
TEST(SpawnTest, WaitsKillsStopsAndKeepsOutput) {
    struct Case {
        std::string name;
        std::string script;
        int signal;  // 0: let it end by itself; -1: Stop()
        int exitCode;
    };
    // "exec sleep" replaces the shell, so the signal's effect is seen directly in the leader's
    // status. In the stubborn case the shell stays, and its sleep inherits the ignored SIGTERM, so
    // only SIGKILL ends the group and the code is 137 instead of 143.
    const std::vector<Case> cases = {
        {"ends by itself", "echo out; echo err >&2; exit 5", 0, 5},
        {"killed", "echo out; echo err >&2; exec sleep 30", SIGKILL, 128 + SIGKILL},
        {"stopped", "echo out; echo err >&2; exec sleep 30", -1, 128 + SIGTERM},
        // Ignores SIGTERM: Stop() must fall back to SIGKILL after the grace time.
        {"stopped stubborn", "trap '' TERM; echo out; echo err >&2; sleep 30", -1, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnedProcess p = Spawn({.argv = {"sh", "-c", c.script}});
        ASSERT_TRUE(p.startError().empty()) << p.startError();
        // Let it print before it is signalled.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (p.Stderr().empty() && Clock::now() < deadline) ::usleep(5000);
        // The scripts write err after out, so a non-empty stderr also means that stdout is
        // complete and, in the stubborn case, that the trap is in place.
        std::optional<int> code;
        if (c.signal == 0) {
            code = p.Wait(std::chrono::seconds(5));
        } else {
            EXPECT_TRUE(p.Running());
            // A wait that runs out must leave the process unreaped, or the Kill() or Stop() that
            // follows would have nothing to act on.
            EXPECT_FALSE(p.Wait(std::chrono::milliseconds(50)).has_value());
            if (c.signal > 0) {
                EXPECT_TRUE(p.Kill(c.signal));
                code = p.Wait(std::chrono::seconds(5));
            } else {
                // The short grace keeps the stubborn case quick: it is used up in full there,
                // while the plain one ends at the SIGTERM.
                code = p.Stop(std::chrono::milliseconds(300));
            }
        }
        // An empty optional equals no number, so a wait that timed out fails here too.
        EXPECT_EQ(code, c.exitCode);
        EXPECT_FALSE(p.Running());
        EXPECT_FALSE(p.Kill(SIGTERM));  // reaped: its pid is no longer ours to signal
        EXPECT_EQ(p.Stdout(), "out\n");
        EXPECT_EQ(p.Stderr(), "err\n");
    }
}

}  // namespace
}  // namespace vltest
