// Runs started the way cron and systemd start them: from another folder,
// often "/" or a home folder. They work in the executable's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "updater_fixture.h"

namespace vltest {
namespace {

class Scheduled : public UpdaterTest {};

TEST_F(Scheduled, UnattendedRunsFromAnotherFolderWorkInTheProgramFolder) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}, {"sub\\b.txt", "beta"}});
    TempDir elsewhere("vl-elsewhere");

    RunOptions update = UpdaterOptions({"--unattended"});
    update.workingDirectory = elsewhere.path();
    const RunResult updated = vltest::Run(update);
    EXPECT_EQ(updated.exitCode, 0) << updated.stdoutText << updated.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    EXPECT_EQ(ProgramFile("sub/b.txt"), "beta");
    EXPECT_TRUE(prog_.Exists("Config/Update.ini"));

    // What the update left is found: nothing more to do.
    const RunResult again = vltest::Run(update);
    EXPECT_EQ(again.exitCode, 3) << again.stdoutText << again.stderrText;

    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "files left in the start folder";
}

}  // namespace
}  // namespace vltest
