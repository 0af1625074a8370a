#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cwd_fixture.h"
#include "engine/update_run.h"
#include "engine/window_observer.h"
#include "engine/work_queue.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/updater_messages.h"
#include "recording_target.h"

namespace {

using namespace std::chrono;

// Placeholder entries need no server: the worker takes each from the queue,
// creates its folder and counts a step, while the scan is still appending.
std::string Placeholders(int count) {
    std::string manifest;
    for (int i = 0; i < count; ++i) {
        manifest += "d41d8cd98f00b204e9800998ecf8427e    f" + std::to_string(i) + "/.placeholder\n";
    }
    return manifest;
}

class ApplyProtocol : public InProgramFolder {
  protected:
    void SetUp() override {
        InProgramFolder::SetUp();
        platform::OverrideModulePath(platform::FromUtf8(dir_.Path("Updater.exe")));
    }
    void TearDown() override {
        run_.reset();
        InProgramFolder::TearDown();
    }
    // A fresh run that reports to the target; dropping it stops its scan.
    vl::UpdateRun& NewRun(vltest::RecordingTarget& target, vl::RunKind kind) {
        run_.reset();
        observer_ = std::make_unique<vl::WindowObserver>(target.hwnd());
        run_ = std::make_unique<vl::UpdateRun>(kind, *observer_);
        return *run_;
    }
    vl::UpdateResult ApplyIn(vl::UpdateRun& run, vl::UpdateState& state) {
        return vl::ApplyUpdate(run, state, u"0123456789abcdef0123456789abcdef", u"77",
                               u"http://127.0.0.1:9/");
    }
    vl::UpdateResult Apply(vltest::RecordingTarget& target, vl::UpdateState& state,
                           vl::RunKind kind = vl::RunKind::Window) {
        return ApplyIn(NewRun(target, kind), state);
    }
    std::unique_ptr<vl::WindowObserver> observer_;
    std::unique_ptr<vl::UpdateRun> run_;
};

const vl::RunKind kPaces[] = {vl::RunKind::Window, vl::RunKind::Unattended};

// Each entry the scan appends reaches a worker, the last one too, however
// the threads meet; the thread checker watches the shared state.
TEST_F(ApplyProtocol, EveryQueuedEntryIsDealtWithBeforeCompletion) {
    for (int round = 0; round < 6; ++round) {
        const vl::RunKind pace = kPaces[round % 2];
        // The workers race over many entries; the window's pace takes 100 ms each.
        const int count = pace == vl::RunKind::Unattended ? 200 : 3 + round;
        SCOPED_TRACE(round);
        dir_.WriteFile("Update.txt", Placeholders(count));
        vltest::RecordingTarget target;
        vl::UpdateState state;
        EXPECT_EQ(Apply(target, state, pace), vl::UpdateResult::Completed);
        run_.reset();  // as the window does before the next run
        target.Sync();
        EXPECT_EQ(target.StepsTotal(), count);
        EXPECT_EQ(target.StepsDone(), count);
        EXPECT_EQ(target.Texts(vl::WM_UPDATER_FINISHED),
                  std::vector<std::u16string>{vl::kTextUpdated});
        EXPECT_EQ(vl::GetStateValue(state, vl::kStateDirty), u"false");
        EXPECT_EQ(vl::GetStateValue(state, vl::kStateTime), u"77");
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(platform::IsFolder(platform::ModuleFolder() + u"/f" +
                                           platform::FromUtf8(std::to_string(i))));
        }
    }
}

TEST_F(ApplyProtocol, AbortBetweenTurnsSavesTheDirtyMark) {
    dir_.WriteFile("Update.txt", Placeholders(50));
    dir_.WriteFile("Config/Update.ini", "[Last]\r\nTime = 5\r\n");
    vltest::RecordingTarget target;
    std::unique_ptr<vl::UpdateState> loaded = vl::LoadUpdateState();
    vl::UpdateState& state = *loaded;
    vl::UpdateRun& run = NewRun(target, vl::RunKind::Window);
    platform::ThreadHandle aborter = platform::BeginThread(
        [](void* stopped) -> unsigned {
            platform::SleepMs(350);
            static_cast<vl::UpdateRun*>(stopped)->RequestStop();
            return 0;
        },
        &run);
    const auto start = steady_clock::now();
    EXPECT_EQ(ApplyIn(run, state), vl::UpdateResult::Completed);
    EXPECT_LT(steady_clock::now() - start, seconds(3));
    platform::WaitForThread(aborter);
    platform::CloseThread(aborter);
    target.Sync();
    EXPECT_TRUE(target.Texts(vl::WM_UPDATER_FINISHED).empty());  // the window posts its own
    EXPECT_LT(target.StepsDone(), 50);
    EXPECT_EQ(dir_.ReadFile("Config/Update.ini"),
              "\xEF\xBB\xBF[Last]\r\nTime = 5\r\nHash = 0123456789abcdef0123456789abcdef\r\n"
              "Dirty = true\r\n");
}

// Every download worker stops at an abort: the run ends with the dirty mark
// saved and nothing dealt with, and leaves no thread behind.
TEST_F(ApplyProtocol, AnAbortBeforeTheFirstTurnStopsEveryWorker) {
    for (const vl::RunKind pace : kPaces) {
        dir_.WriteFile("Update.txt", Placeholders(20));
        dir_.WriteFile("Config/Update.ini", "[Last]\r\nTime = 5\r\n");
        std::unique_ptr<vl::UpdateState> state = vl::LoadUpdateState();
        vltest::RecordingTarget target;
        vl::UpdateRun& run = NewRun(target, pace);
        run.RequestStop();
        EXPECT_EQ(ApplyIn(run, *state), vl::UpdateResult::Completed);
        run_.reset();
        target.Sync();
        EXPECT_EQ(target.StepsDone(), 0);
        EXPECT_TRUE(target.Texts(vl::WM_UPDATER_FINISHED).empty());
        EXPECT_NE(dir_.ReadFile("Config/Update.ini").find("Dirty = true"), std::string::npos);
    }
}

// One entry that fails among many: every worker stops taking entries, the
// failure is told once, and the state keeps its dirty mark.
TEST_F(ApplyProtocol, AFailingEntryStopsEveryDownloadWorker) {
    // A file where its folder should be: the folder cannot be made.
    dir_.WriteFile("Update.txt", "d41d8cd98f00b204e9800998ecf8427e    blocker\\x\\.placeholder\n" +
                                     Placeholders(100));
    dir_.WriteFile("blocker", "a file");
    vltest::RecordingTarget target;
    vl::UpdateState state;
    EXPECT_EQ(Apply(target, state, vl::RunKind::Unattended), vl::UpdateResult::Failed);
    run_.reset();
    target.Sync();
    EXPECT_EQ(target.Texts(vl::WM_UPDATER_FINISHED),
              std::vector<std::u16string>{vl::kTextCantDownload});
    EXPECT_NE(dir_.ReadFile("Config/Update.ini").find("Dirty = true"), std::string::npos);
}

TEST_F(ApplyProtocol, UnopenableManifestFailsWithoutTouchingTheState) {
    vltest::RecordingTarget target;
    vl::UpdateState state;
    EXPECT_EQ(Apply(target, state), vl::UpdateResult::Failed);
    target.Sync();
    EXPECT_EQ(target.Texts(vl::WM_UPDATER_FINISHED),
              std::vector<std::u16string>{vl::kTextCantOpenManifest});
    EXPECT_FALSE(dir_.Exists("Config"));
}

}  // namespace
