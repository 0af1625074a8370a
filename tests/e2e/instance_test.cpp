#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "updater_fixture.h"

namespace vltest {
namespace {

using namespace std::chrono;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Instance : public UpdaterTest {
  protected:
    // An unattended update that stays busy: one large file served slowly.
    SpawnedProcess StartBusyUpdater() {
        NginxOptions options;
        options.limitRate = 64 * 1024;
        StartServer(options);
        Publish({{"big.bin", std::string(8 << 20, 'x')}});
        SpawnedProcess first = SpawnUpdater({"--unattended"});
        EXPECT_TRUE(WaitForStaged("big.bin")) << first.Stdout() << first.Stderr();
        return first;
    }
};

TEST_F(Instance, SecondStartWhileOneRunsEndsAtOnceAndLeavesItsLogAlone) {
    SpawnedProcess first = StartBusyUpdater();
    const std::string logBefore = ProgramFile("Updater.log");

    const RunResult window = RunUpdater({}, seconds(10));  // no display needed: it ends first
    EXPECT_EQ(window.exitCode, 0) << window.stderrText;
    const RunResult unattended = RunUpdater({"--unattended"}, seconds(10));
    EXPECT_EQ(unattended.exitCode, 4);
    EXPECT_NE(unattended.stderrText.find("running"), std::string::npos) << unattended.stderrText;
    EXPECT_EQ(ProgramFile("Updater.log"), logBefore);

    // Ctrl-C takes the window's Abort path: aborted, state kept dirty.
    ASSERT_TRUE(first.Kill(SIGINT));
    const std::optional<int> code = first.Wait(seconds(20));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(Contains(log, "Aborting update"));
    EXPECT_EQ(log.back(), "Updater closed");
    EXPECT_NE(first.Stderr().find("User aborted"), std::string::npos) << first.Stderr();
}

TEST_F(Instance, ACrashedHolderBlocksNoLaterStart) {
    SpawnedProcess first = StartBusyUpdater();
    ASSERT_TRUE(first.Kill(SIGKILL));
    first.Wait(seconds(10));
    // The record died with its holder: the next start claims it and runs.
    server_.Stop();
    const RunResult next = RunUpdater({"--unattended"}, seconds(20));
    EXPECT_EQ(next.exitCode, 1) << next.stdoutText << next.stderrText;  // no server any more
    EXPECT_TRUE(Contains(LogMessages(), "Downloading Update.txt"));
}

TEST_F(Instance, SuccessorWaitsForThePredecessorsShutDownThenDeletesTheOldFile) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "clean shut-down" : "crash");
        prog_.WriteFile("Updater.exe.old", "the previous updater");
        SpawnedProcess holder = Spawn(HolderOptions({"lock"}));
        ASSERT_TRUE(WaitForOutput(holder, "ready")) << holder.Stderr();
        SpawnedProcess successor = SpawnUpdater({"--restart", "--check"});
        std::this_thread::sleep_for(milliseconds(700));
        EXPECT_TRUE(successor.Running());
        EXPECT_TRUE(prog_.Exists("Updater.exe.old"));
        ASSERT_TRUE(holder.Kill(signal));
        const std::optional<int> code = successor.Wait(seconds(20));
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1);  // no server: the check itself fails
        EXPECT_FALSE(prog_.Exists("Updater.exe.old"));
    }
}

TEST_F(Instance, RestartWithoutPredecessorAndInTheProgramPath) {
    prog_.WriteFile("Updater.exe.old", "x");
    EXPECT_EQ(RunUpdater({"--restart", "--check"}, seconds(20)).exitCode, 1);
    EXPECT_FALSE(prog_.Exists("Updater.exe.old"));

    // A folder named like the switch makes every start a restart.
    prog_.WriteFile("--restart/Updater.exe", prog_.ReadFile("Updater.exe"));
    ASSERT_EQ(chmod(prog_.Path("--restart/Updater.exe").c_str(), 0755), 0);
    prog_.WriteFile("Updater.exe.old", "x");
    RunOptions options = UpdaterOptions({"--check"});
    options.argv[0] = prog_.Path("--restart/Updater.exe");
    EXPECT_EQ(vltest::Run(options).exitCode, 1);
    EXPECT_FALSE(prog_.Exists("Updater.exe.old"));
}

// An unattended self-replacement on Windows leaves the previous updater
// behind: it still ran while its successor tried to delete it. Every later
// run that holds the instance record deletes it, unless a hand-over is under
// way; a plain check holds nothing and leaves it.
TEST_F(Instance, ALeftoverOldUpdaterGoesWithTheNextRunThatHoldsTheRecord) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool handOver;
        bool deleted;
    };
    const Case cases[] = {
        {"unattended", {"--unattended"}, false, true},
        {"window", {}, false, true},  // no display: it fails after taking the record
        {"check", {"--check"}, false, false},
        {"unattended during a hand-over", {"--unattended"}, true, false},
        {"window during a hand-over", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prog_.WriteFile("Updater.exe.old", "the previous updater");
        // Each case meets no server afresh, not the back-off an earlier one stored.
        std::filesystem::remove(prog_.Path("Config/Update.ini"));
        std::optional<SpawnedProcess> predecessor;
        if (c.handOver) {
            predecessor.emplace(Spawn(HolderOptions({"lock"})));
            ASSERT_TRUE(WaitForOutput(*predecessor, "ready")) << predecessor->Stderr();
        }
        const RunResult run = RunUpdater(c.args, seconds(20));
        EXPECT_EQ(run.exitCode, 1) << run.stderrText;  // no server, or no display
        EXPECT_EQ(prog_.Exists("Updater.exe.old"), !c.deleted);
        EXPECT_EQ(Contains(LogMessages(), "Deleted Updater.exe.old"), c.deleted);
    }
}

// Only the program folder's own file goes: a link of that name is deleted as
// a link, and an unattended run started elsewhere leaves that folder alone.
TEST_F(Instance, DeletingTheOldUpdaterFollowsNoLinkAndStaysInTheProgramFolder) {
    root_.WriteFile("elsewhere/Updater.exe.old", "not ours");
    root_.WriteFile("target", "what the link names");
    ASSERT_EQ(symlink(root_.Path("target").c_str(), prog_.Path("Updater.exe.old").c_str()), 0);
    RunOptions options = UpdaterOptions({"--unattended"});
    options.workingDirectory = root_.Path("elsewhere");
    EXPECT_EQ(vltest::Run(options).exitCode, 1);  // no server
    struct stat st {};
    EXPECT_NE(lstat(prog_.Path("Updater.exe.old").c_str(), &st), 0);
    EXPECT_EQ(root_.ReadFile("target"), "what the link names");
    EXPECT_EQ(root_.ReadFile("elsewhere/Updater.exe.old"), "not ours");
}

TEST_F(Instance, AutoWaitsUntilNoRecordExists) {
    SpawnedProcess holder = Spawn(HolderOptions({"record", "0"}));
    ASSERT_TRUE(WaitForOutput(holder, "ready")) << holder.Stderr();
    SpawnedProcess waiting = SpawnUpdater({"--auto", "--check"});
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_TRUE(waiting.Running());
    EXPECT_FALSE(Contains(LogMessages(), "Background check started"));
    ASSERT_TRUE(holder.Kill(SIGTERM));
    const std::optional<int> code = waiting.Wait(seconds(20));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_TRUE(Contains(LogMessages(), "Background check started"));
}

TEST_F(Instance, CheckRunsBesideAHolderAndWindowModeNeedsADisplay) {
    SpawnedProcess holder = Spawn(HolderOptions({"record", "0"}));
    ASSERT_TRUE(WaitForOutput(holder, "ready")) << holder.Stderr();
    EXPECT_EQ(RunUpdater({"--check"}, seconds(20)).exitCode, 1);  // ran, not refused
    holder.Stop();

    const RunResult window = RunUpdater({}, seconds(20));
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_NE(window.stderrText.find("no display"), std::string::npos) << window.stderrText;
    EXPECT_TRUE(Contains(LogMessages(), "No display: the window cannot be shown"));
}

}  // namespace
}  // namespace vltest
