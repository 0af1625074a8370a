// The real kernel objects: a mapping another program creates is seen, and
// the restart mutex belongs to its handle, not to the thread that took it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/named_objects.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

using platform::NamedObjectStatus;

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

// Polls every 20 ms, so 10000 allows 500 sleeps. The check after the loop catches a condition that
// came true during the last sleep, and gives one check when ms is 0. The parameter is a plain
// function pointer, so a lambda passed here cannot capture.
bool WaitUntil(bool (*condition)(), int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

TEST(NamedObjectsWin, RecordOfAnotherProgramIsSeenAndGoesWithIt) {
    vltest::TempDir dir;
    // The holder program is looked for beside the test program, so the module path is captured
    // before ModuleFolder is asked for.
    platform::CaptureModulePath();
    const std::u16string holder =
        platform::JoinPath(platform::ModuleFolder(), u"vl_instance_holder.exe");
    platform::ProcessId pid = 0;
    // The first argument is the value expected in the slot below; the second is the file whose
    // appearance tells the holder to end.
    ASSERT_TRUE(platform::StartProcess(holder, {u"0x12345", U(dir.Path("stop"))}, &pid));
    ASSERT_TRUE(WaitUntil([] { return platform::NamedMappingExists("VL_MAPPED_DATA"); }, 10000));

    NamedObjectStatus status;
    platform::NamedMapping* record = platform::CreateNamedMapping("VL_MAPPED_DATA", 4096, &status);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(status, NamedObjectStatus::AlreadyExists);
    std::uint32_t* slot = platform::MapNamedSlot(record);
    ASSERT_NE(slot, nullptr);
    // The holder may still be writing its slot when the name appears.
    for (int i = 0; i < 100 && platform::LoadSlot(slot) == 0; ++i) {
        // Zero counts as not yet written. 100 rounds of 20 ms give the holder about two seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(platform::LoadSlot(slot), 0x12345u);
    platform::UnmapNamedSlot(slot);
    // This handle must go before the last check, or it would keep the name alive after the holder
    // has ended.
    platform::CloseNamedMapping(record);

    dir.WriteFile("stop", "");
    // Waiting for the exit ensures the holder's handles are closed before the name is looked up.
    EXPECT_EQ(platform::WaitForProcess(pid), 0);
    EXPECT_FALSE(platform::NamedMappingExists("VL_MAPPED_DATA"));
}

TEST(NamedObjectsWin, MutexTakenOnAThreadThatEndedIsHeldUntilItsHandleLetsGo) {
    NamedObjectStatus status;
    platform::NamedMutex* held = nullptr;
    // The join comes before any check, so the thread that took the mutex has already ended when
    // they run.
    std::thread([&] { held = platform::CreateNamedMutex("VLTestRestart1", true, &status); }).join();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(status, NamedObjectStatus::Created);
    EXPECT_TRUE(platform::NamedMutexHeld(held));

    platform::NamedMutex* waiter = platform::CreateNamedMutex("VLTestRestart1", true, &status);
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(status, NamedObjectStatus::AlreadyExists);
    EXPECT_FALSE(platform::NamedMutexHeld(waiter));  // an existing mutex is not taken
    std::atomic<bool> taken{false};
    std::thread wait([&] {
        platform::WaitNamedMutex(waiter);
        taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(taken.load());                      // the ended thread's lock still holds
    EXPECT_TRUE(platform::ReleaseNamedMutex(held));  // from another thread than the taker's
    wait.join();
    EXPECT_TRUE(taken.load());
    EXPECT_TRUE(platform::ReleaseNamedMutex(waiter));
    // The line above let the mutex go, so this handle has nothing left to release.
    EXPECT_FALSE(platform::ReleaseNamedMutex(waiter));
    platform::CloseNamedMutex(waiter);
    platform::CloseNamedMutex(held);
}

TEST(NamedObjectsWin, ClosingAHeldMutexFreesItLikeAnEndedHolder) {
    NamedObjectStatus status;
    platform::NamedMutex* held = platform::CreateNamedMutex("VLTestRestart2", true, &status);
    ASSERT_NE(held, nullptr);
    platform::NamedMutex* waiter = platform::CreateNamedMutex("VLTestRestart2", false, &status);
    ASSERT_NE(waiter, nullptr);
    // The close below may come before or after this thread starts to wait; in both orders the wait
    // has to end.
    std::thread wait([&] { platform::WaitNamedMutex(waiter); });
    platform::CloseNamedMutex(held);
    wait.join();  // abandoned, and taken all the same
    // The thread that waited is gone, yet the mutex counts as held, because it was taken for the
    // handle.
    EXPECT_TRUE(platform::NamedMutexHeld(waiter));
    platform::CloseNamedMutex(waiter);
}

}  // namespace
