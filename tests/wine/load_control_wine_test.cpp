// Load control of the Windows Updater.exe under Wine: the jitter of --check,
// the refused --jitter value, and the back-off after a busy server's 503
// with Retry-After, which keeps the next scheduled run (exit code 4) away
// from the server until NotBefore.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

class LoadControlWine : public WineUpdaterTest {};

TEST_F(LoadControlWine, JitterAndBackoffOfScheduledRuns) {
    InstallUpdater();
    if (IsSkipped()) return;
    NginxOptions options;
    options.locations = {
        NginxLocation::FixedStatus("/busy/Update.txt", 503, "busy", "Retry-After: 3000")};
    StartServer(options);
    if (IsSkipped()) return;
    const std::string manifest = Publish({{"a.txt", "alpha"}});
    const std::string good = prog_.ReadFile("Config/Server.ini");

    RunResult r = Updater({"--check", "--jitter=2"});
    EXPECT_EQ(r.exitCode, 2) << r.stderrText << r.startError;
    EXPECT_TRUE(Logged(" seconds before checking (jitter)")) << LogLines();

    r = Updater({"--unattended", "--jitter=soon"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.stderrText.find("Updater.exe: --jitter needs a whole number of seconds"),
              std::string::npos)
        << r.stderrText;

    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + nginx_.BaseUrl() + "busy/\r\n");
    const long long before = std::time(nullptr);
    r = Updater({"--check"});
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    const std::string state = prog_.ReadFile("Config/Update.ini");
    const size_t at = state.find("NotBefore = ");
    ASSERT_NE(at, std::string::npos) << state;
    EXPECT_GE(std::stoll(state.substr(at + 12)), before + 3000);
    EXPECT_NE(state.find("[Backoff]\r\nFailures = 1\r\n"), std::string::npos) << state;

    prog_.WriteFile("Config/Server.ini", good);
    r = Updater({"--unattended", "--jitter=2"});
    EXPECT_EQ(r.exitCode, 4) << r.stdoutText << r.stderrText;
    EXPECT_EQ(r.stderrText.find("Updater.exe: Backing off after failed attempts to reach the "
                                "update server (1 in a row): next try at "),
              0u)
        << r.stderrText;
    EXPECT_EQ(AnswersTo(nginx_.AccessLog(), "busy/Update.txt").size(), 1u);
    EXPECT_EQ(AnswersTo(nginx_.AccessLog(), "Update.txt").size(), 1u);

    // NotBefore passed: the run goes, and clears the back-off.
    prog_.WriteFile("Config/Update.ini", "[Backoff]\r\nFailures = 1\r\nNotBefore = " +
                                             std::to_string(std::time(nullptr) - 1) + "\r\n");
    r = Updater({"--unattended"});
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_EQ(prog_.ReadFile("a.txt"), "alpha");
    EXPECT_EQ(prog_.ReadFile("Config/Update.ini").find("[Backoff]"), std::string::npos);
    EXPECT_EQ(prog_.ReadFile("Update.txt"), manifest);
}

}  // namespace
}  // namespace vltest
