// --auto beside a running Vellacor.exe (the stand-in that holds the instance
// record VL_MAPPED_DATA), with the Windows Updater.exe under Wine: it waits,
// without a time limit and without asking the server anything, as long as
// the record exists, and goes on once the holder has let go. --unattended
// then updates; --check then answers without claiming the record. (What
// --auto does in the window comes with the Windows window.)
#include <string>
#include <thread>

#include "wine_updater_fixture.h"

namespace vltest {
namespace {

class AutoWaitWine : public WineUpdaterTest {
  protected:
    void SetUp() override {
        InstallUpdater();
        if (IsSkipped()) return;
        holder_ = WindowsProgram("vl_instance_holder.exe");
        if (holder_.empty()) GTEST_SKIP() << WineSkipReason("vl_instance_holder.exe");
        StartServer();
        Publish({{"a.txt", "alpha"}});
        // A second installation for the check: a log of its own, and its
        // own manifest and state in its working directory.
        checker_.WriteFile("Updater.exe", prog_.ReadFile("Updater.exe"));
        checker_.WriteFile("Config/Server.ini", prog_.ReadFile("Config/Server.ini"));
    }
    std::string holder_;
    TempDir checker_{"vl-wine-checker"};
    TempDir signals_{"vl-wine-holder"};
};

TEST_F(AutoWaitWine, WaitsWhileTheRecordIsHeldThenGoesOn) {
    SpawnedProcess holder = SpawnUnderWine(
        {.argv = {holder_, "0", "Z:" + signals_.Path("stop"), "Z:" + signals_.Path("ready")}});
    ASSERT_TRUE(WaitUntil([&] { return signals_.Exists("ready"); }, std::chrono::seconds(60)))
        << holder.Stderr();

    SpawnedProcess update = SpawnUnderWine(UpdaterOptions({"--unattended", "--auto"}));
    SpawnedProcess check =
        SpawnUnderWine({.argv = {checker_.Path("Updater.exe"), "--check", "--auto"},
                        .workingDirectory = checker_.path()});
    // Both have started (their log's first line comes before the wait) ...
    ASSERT_TRUE(
        WaitUntil([&] { return Logged("Command line:") && Logged(checker_, "Command line:"); },
                  std::chrono::seconds(60)));
    // ... and stay at the wait, for as long as the record exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(update.Running()) << update.Stdout() << update.Stderr();
    EXPECT_TRUE(check.Running()) << check.Stdout() << check.Stderr();
    EXPECT_FALSE(Fetched("/Update.txt"));  // neither has asked the server anything

    signals_.WriteFile("stop", "");
    EXPECT_EQ(holder.Wait(std::chrono::seconds(30)), std::optional<int>(0));
    EXPECT_EQ(update.Wait(std::chrono::seconds(120)), std::optional<int>(0))
        << update.Stdout() << update.Stderr();
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha");
    EXPECT_EQ(check.Wait(std::chrono::seconds(120)), std::optional<int>(2)) << check.Stderr();
}

}  // namespace
}  // namespace vltest
