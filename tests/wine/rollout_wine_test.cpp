// Channels and staged rollouts with the Windows build: the publisher of this
// build writes the server with the Windows build's test key, and the
// Windows Updater-signed.exe follows it under Wine.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process_runner.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

// Starts its tests from an installation that has already taken release A from the stable channel,
// so what they see afterwards is a move from A to B or a refusal to move.
class RolloutWine : public WineUpdaterTest {
  protected:
    void SetUp() override {
        keyDir_ = WindowsBuildDir() + "/test-release-key";
        if (::access((keyDir_ + "/release.key").c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no test key in " << keyDir_ << " (minisign missing there?)";
        }
        InstallUpdater("Updater-signed.exe");
        if (IsSkipped()) return;
        StartServer();
        // Between A and B one file changes (a.txt), one stays the same (sub/b.txt) and one is new
        // (sub/c.txt). The new one shows that B arrived whole, and a.txt tells the two releases
        // apart.
        a_.WriteFile("a.txt", "alpha");
        a_.WriteFile("sub/b.txt", "bravo");
        b_.WriteFile("a.txt", "alpha two");
        b_.WriteFile("sub/b.txt", "bravo");
        b_.WriteFile("sub/c.txt", "charlie");
        PublishTo({"channel", release_.path(), "stable", a_.path()});
        const RunResult run = Updater({"--unattended"});
        ASSERT_EQ(run.exitCode, 0) << run.stderrText << LogLines();
        ASSERT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha");
    }

    // Completes a publisher command line given without program and key. The option goes behind the
    // command words: {"channel", folder, ...} becomes channel --key K folder ..., and {"rollout",
    // "start", folder, ...} becomes rollout start --key K folder .... The list must not be empty,
    // as args[0] is read, and it is a copy, so the caller's stays as it was.
    void PublishTo(std::vector<std::string> args) const {
        args.insert(args.begin() + (args[0] == "rollout" ? 2 : 1),
                    {"--key", keyDir_ + "/release.key"});
        // The program goes in last, since the position of --key was counted from a list that
        // begins with the command.
        args.insert(args.begin(), VL_BUILD_DIR "/vellacor-publish");
        const RunResult run = vltest::Run({.argv = args, .stdinText = ""});
        ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    }

    std::string keyDir_;
    TempDir a_{"vl-wine-release-a"};
    TempDir b_{"vl-wine-release-b"};
};

TEST_F(RolloutWine, AnInstallationInTheShareAdoptsAndKeepsTheCandidateThroughAHalt) {
    if (IsSkipped()) return;
    // With a share of 100 per cent the installation takes part whatever its place in the rollout,
    // so the result does not hang on chance.
    PublishTo({"rollout", "start", release_.path(), b_.path(), "100"});
    RunResult run = Updater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText << LogLines();
    EXPECT_TRUE(Logged("this installation takes part")) << LogLines();
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha two");
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("sub/c.txt")), "charlie");
    // By content: the path tree holds release A for updaters without rollouts.
    EXPECT_EQ(nginx_.AccessLog().find("GET /sub/c.txt "), std::string::npos);
    // The section shows that taking part is remembered in the state file, beside the files
    // themselves.
    const std::string state = ReadFileOrEmpty(prog_.Path("Config/Update.ini"));
    EXPECT_NE(state.find("[Rollout]"), std::string::npos) << state;

    PublishTo({"rollout", "halt", release_.path()});
    // The installation already holds B when the rollout is halted. Answer 3, nothing to update,
    // means that it is not sent back to A, although stable still offers A.
    run = Updater({"--check"});
    EXPECT_EQ(run.exitCode, 3) << run.stderrText << LogLines();
    EXPECT_TRUE(Logged("(halted, 100 %): this installation keeps it")) << LogLines();
}

TEST_F(RolloutWine, AChannelIsFollowedAndAnotherChannelsManifestRefused) {
    if (IsSkipped()) return;
    PublishTo({"channel", release_.path(), "beta", b_.path()});
    // The file is written whole, so the server's address has to be given again beside the channel.
    prog_.WriteFile("Config/Server.ini",
                    "[Server]\r\nUrl = " + nginx_.BaseUrl() + "\r\nChannel = beta\r\n");
    RunResult run = Updater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText << LogLines();
    EXPECT_NE(run.stdoutText.find("Following the beta channel"), std::string::npos)
        << run.stdoutText;
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("sub/c.txt")), "charlie");

    // The stable manifest, validly signed, is not the beta channel's.
    for (const char* name : {"Update.txt", "Update.txt.minisig"}) {
        // Both names already exist in the beta folder, and copy_file fails on an existing target
        // without overwrite_existing. Copying the pair keeps the signature fitting its manifest,
        // which leaves the channel as the reason to refuse.
        std::filesystem::copy_file(release_.Path(name),
                                   release_.Path(std::string("Update.d/channels/beta/") + name),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    run = Updater({"--check"});
    // A refusal answers 1, which keeps it apart from 3, the answer when nothing is to be done.
    EXPECT_EQ(run.exitCode, 1) << run.stderrText << LogLines();
    EXPECT_TRUE(Logged("was signed for another channel than beta")) << LogLines();
    // The text is still B's; "alpha" here would mean that the stable manifest had been followed
    // back to A.
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha two");
}

}  // namespace
}  // namespace vltest
