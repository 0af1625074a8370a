// The Windows Updater.exe under Wine against nginx on loopback, driven from
// Linux: the answers of --check before and after an --unattended update, the
// exact state file, the update of a tree with a folder, a placeholder and
// names with blanks, the replacement of the running updater, and the stand-in for Vellacor.exe that
// holds the instance record. One test, as every run shares the prefix's named objects.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "servers.h"
#include "temp_dir.h"
#include "updater_fixture.h"
#include "wine_runner.h"

namespace vltest {
namespace {

class UpdaterWine : public testing::Test {
  protected:
    void SetUp() override {
        updater_ = WindowsProgram("Updater.exe");
        if (updater_.empty()) GTEST_SKIP() << WineSkipReason("Updater.exe");
        holder_ = WindowsProgram("vl_instance_holder.exe");
        if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        prog_.WriteFile("Updater.exe", ReadFileBytes(updater_));
    }

    RunResult Updater(const std::string& mode, const std::string& more = {}) const {
        std::vector<std::string> argv = {prog_.Path("Updater.exe"), mode};
        if (!more.empty()) argv.push_back(more);
        return RunUnderWine({.argv = std::move(argv),
                             .workingDirectory = prog_.path(),
                             .timeout = std::chrono::seconds(120)});
    }

    std::string updater_;
    std::string holder_;
    TempDir prog_{"vl-wine-prog"};
    TempDir release_{"vl-wine-release"};
};

TEST_F(UpdaterWine, ChecksUpdatesAndWaitsForTheRunningProgram) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha"}, {"sub dir\\b c.txt", "beta\r\n"}, {"empty\\.placeholder", ""}};
    std::string manifest;
    for (const auto& [path, bytes] : files) {
        std::string local = path;
        for (char& c : local) c = c == '\\' ? '/' : c;
        if (local.find(".placeholder") == std::string::npos) release_.WriteFile(local, bytes);
        manifest += Md5Hex(bytes) + "    " + path + "\r\n";
    }
    release_.WriteFile("Update.txt", manifest);
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start({.root = release_.path()}));
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + nginx.BaseUrl() + "\r\n");

    RunResult r = Updater("--check");
    EXPECT_EQ(r.exitCode, 2) << r.stderrText << r.startError;
    EXPECT_EQ(prog_.ReadFile("Update.txt"), manifest);
    EXPECT_FALSE(prog_.Exists("Config/Update.ini"));

    const std::time_t before = std::time(nullptr);
    r = Updater("--unattended");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_EQ(prog_.ReadFile("a.txt"), "alpha");
    EXPECT_EQ(prog_.ReadFile("sub dir/b c.txt"), "beta\r\n");
    EXPECT_TRUE(prog_.Exists("empty"));
    EXPECT_FALSE(prog_.Exists("empty/.placeholder"));
    const std::string state = prog_.ReadFile("Config/Update.ini");
    const std::string head =
        "\xEF\xBB\xBF[Last]\r\nHash = " + Md5Hex(manifest) + "\r\nDirty = false\r\nTime = ";
    ASSERT_EQ(state.substr(0, head.size()), head) << state;
    const long long time = std::stoll(state.substr(head.size()));
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_EQ(state, head + std::to_string(time) + "\r\n");

    r = Updater("--check");
    EXPECT_EQ(r.exitCode, 3) << r.stderrText;

    // A new updater (trailing bytes make another version of the same program)
    // replaces the running one, and its successor finishes the update.
    const std::string previous = prog_.ReadFile("Updater.exe");
    const std::string next = previous + "another version";
    release_.WriteFile("Updater.exe", next);
    release_.WriteFile("Vellacor.exe", "app");
    release_.WriteFile("Update.txt", manifest + Md5Hex(next) + "    Updater.exe\r\n" +
                                         Md5Hex("app") + "    Vellacor.exe\r\n");
    r = Updater("--unattended");
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_EQ(prog_.ReadFile("Updater.exe"), next);
    EXPECT_EQ(prog_.ReadFile("Vellacor.exe"), "app");
    EXPECT_FALSE(prog_.Exists("Updater.exe.new"));
    EXPECT_NE(r.stdoutText.find("Vellacor has been successfully updated"), std::string::npos)
        << r.stdoutText;
    // Unattended, the predecessor waits for its successor, so its program
    // file is still mapped when the successor deletes it: Windows refuses,
    // and the file stays until the next run that holds the instance record
    // (a plain check holds none).
    EXPECT_EQ(prog_.ReadFile("Updater.exe.old"), previous);
    EXPECT_EQ(Updater("--check").exitCode, 3);
    EXPECT_EQ(prog_.ReadFile("Updater.exe.old"), previous);
    r = Updater("--unattended");
    EXPECT_EQ(r.exitCode, 3) << r.stdoutText << r.stderrText;
    EXPECT_FALSE(prog_.Exists("Updater.exe.old"));
    // A start with --restart deletes it too, also with --check.
    prog_.WriteFile("Updater.exe.old", previous);
    EXPECT_EQ(Updater("--restart", "--check").exitCode, 3);
    EXPECT_FALSE(prog_.Exists("Updater.exe.old"));

    if (holder_.empty()) GTEST_SKIP() << WineSkipReason("vl_instance_holder.exe");
    SpawnedProcess holder = SpawnUnderWine({.argv = {holder_, "0", "Z:" + prog_.Path("stop")}});
    // The record exists once the holder's first Updater run sees it.
    for (int i = 0; i < 20; ++i) {
        r = Updater("--unattended");
        if (r.exitCode == 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(r.exitCode, 4) << r.stdoutText << r.stderrText;
    prog_.WriteFile("stop", "");
    EXPECT_EQ(holder.Wait(std::chrono::seconds(30)), std::optional<int>(0));
}

}  // namespace
}  // namespace vltest
