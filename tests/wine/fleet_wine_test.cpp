// What a fleet's servers see of the Windows Updater.exe under Wine: it takes
// the manifest and the files from the first mirror when the primary server
// cannot be reached, and a check of an unchanged manifest costs a 304.
#include <sys/time.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

class MirrorWine : public WineUpdaterTest {};

TEST_F(MirrorWine, APrimaryThatCannotBeReachedHandsTheUpdateToTheFirstMirror) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    Publish({{"a.txt", "alpha"}, {"sub\\b.txt", "bravo"}});
    TempDir mirrorFolder("vl-wine-mirror");
    std::filesystem::copy(release_.path(), mirrorFolder.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    NginxServer mirror;
    NginxOptions options;
    options.root = mirrorFolder.path();
    ASSERT_TRUE(mirror.Start(options));
    // Nothing listens on port 1.
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = http://127.0.0.1:1/\r\nMirror1 = " +
                                             mirror.BaseUrl() + "\r\n");

    RunResult run = Updater({"--check"});
    EXPECT_EQ(run.exitCode, 2) << run.stderrText << LogLines();
    EXPECT_TRUE(Logged("Update.txt from mirror 1")) << LogLines();
    run = Updater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText << LogLines();
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha");
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("sub/b.txt")), "bravo");
    EXPECT_TRUE(Logged("Update.txt from mirror 1")) << LogLines();
    EXPECT_NE(mirror.AccessLog().find("GET /sub/b.txt "), std::string::npos);
    EXPECT_EQ(nginx_.AccessLog().find("GET "), std::string::npos) << nginx_.AccessLog();
}

TEST_F(MirrorWine, AnUnchangedManifestCostsA304) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    Publish({{"a.txt", "alpha"}});
    // Settled: a validator of a file younger than two seconds is not kept.
    const struct timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimes(release_.Path("Update.txt").c_str(), hourAgo), 0);
    RunResult run = Updater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText << LogLines();
    run = Updater({"--check"});
    EXPECT_EQ(run.exitCode, 3) << run.stderrText << LogLines();
    const std::vector<std::string> answers = AnswersTo(nginx_.AccessLog(), "Update.txt");
    ASSERT_EQ(answers.size(), 2u) << nginx_.AccessLog();
    EXPECT_EQ(answers[1], "304 0");
}

}  // namespace
}  // namespace vltest
