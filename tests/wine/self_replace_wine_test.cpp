// The Windows Updater.exe under Wine replacing itself unattended, with its
// successor stopped dead half-way: the caller that waits for it answers 1,
// not the status the successor ended with, and the next run finishes the
// update and deletes the previous updater that the hand-over left behind.
#include <string>

#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

class SelfReplaceWine : public WineUpdaterTest {};

TEST_F(SelfReplaceWine, AKilledSuccessorFailsTheCallerAndTheNextRunFinishes) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    const std::string previous = ReadFileOrEmpty(prog_.Path("Updater.exe"));
    const std::string next = previous + "another version";
    Publish({{"Updater.exe", next}, {"Vellacor.exe", "app"}});

    // The predecessor replaces itself before any other file: only the successor gets here.
    RunOptions killed = UpdaterOptions({"--unattended"});
    killed.env["VL_TEST_KILL_AT"] = "placed:Vellacor.exe";
    const RunResult run = RunUnderWine(killed);
    EXPECT_EQ(run.exitCode, 1) << run.stdoutText << run.stderrText << LogLines();
    EXPECT_NE(run.stderrText.find("Updater.exe: the new updater ended abnormally (exit code 137)"),
              std::string::npos)
        << run.stderrText;
    EXPECT_TRUE(Logged("The new updater ended abnormally (exit code 137)")) << LogLines();
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("Updater.exe")), next);
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("Updater.exe.old")), previous);

    // The successor was killed right after placing the last file: the next
    // run may find nothing left to fetch.
    const RunResult again = Updater({"--unattended"});
    EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 3)
        << again.exitCode << again.stdoutText << again.stderrText << LogLines();
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("Vellacor.exe")), "app");
    EXPECT_FALSE(prog_.Exists("Updater.exe.old"));
}

}  // namespace
}  // namespace vltest
