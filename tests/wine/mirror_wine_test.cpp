// The Windows Updater.exe under Wine takes the manifest and the files from
// the first mirror when the primary server cannot be reached.
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace vltest
