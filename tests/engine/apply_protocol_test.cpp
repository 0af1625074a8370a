#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cwd_fixture.h"
#include "engine/update_run.h"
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
        vl::AbortRequested = false;
    }
    void TearDown() override {
        vl::WaitForScanThread();
        InProgramFolder::TearDown();
    }
    int Apply(vltest::RecordingTarget& target, vl::UpdateState& state) {
        return vl::ApplyUpdate(target.hwnd(), state, u"0123456789abcdef0123456789abcdef",
                               u"77", u"http://127.0.0.1:9/");
    }
};

// Each entry the scan appends reaches the worker, the last one too, however
// the two threads meet; the thread checker watches the shared state.
TEST_F(ApplyProtocol, EveryQueuedEntryIsDealtWithBeforeCompletion) {
    for (int round = 0; round < 3; ++round) {
        const int count = 3 + round;
        dir_.WriteFile("Update.txt", Placeholders(count));
        vltest::RecordingTarget target;
        vl::UpdateState state;
        EXPECT_EQ(Apply(target, state), vl::Completed);
        vl::WaitForScanThread();  // as the window does before the next run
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
    platform::ThreadHandle aborter = platform::BeginThread(
        [](void*) -> unsigned {
            platform::SleepMs(350);
            vl::AbortRequested = true;
            return 0;
        },
        nullptr);
    const auto start = steady_clock::now();
    EXPECT_EQ(Apply(target, state), vl::Completed);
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

TEST_F(ApplyProtocol, UnopenableManifestFailsWithoutTouchingTheState) {
    vltest::RecordingTarget target;
    vl::UpdateState state;
    EXPECT_EQ(Apply(target, state), vl::Failed);
    target.Sync();
    EXPECT_EQ(target.Texts(vl::WM_UPDATER_FINISHED),
              std::vector<std::u16string>{vl::kTextCantOpenManifest});
    EXPECT_FALSE(dir_.Exists("Config"));
}

}  // namespace
