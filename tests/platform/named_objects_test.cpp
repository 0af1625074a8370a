/*
 * Opens the same name through two handles in one process and checks what one handle sees of the
 * other. The fixture points XDG_RUNTIME_DIR at a temporary folder before each test body runs, so
 * the objects are files in that folder. Mappings go through create, map, store or load, unmap and
 * close; mutexes go through create, wait, release and close. The last test loosens the permissions
 * of a file and then of the folder, to see creation refused or moved elsewhere.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/named_objects.h"
#include "temp_dir.h"

namespace {

using platform::NamedObjectStatus;

// Each test gets its own object folder, so parallel runs never meet.
class NamedObjects : public ::testing::Test {
  protected:
    // The 1 overwrites a value already in the environment. dir_ is a member, so its folder exists
    // by the time SetUp runs.
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
    vltest::TempDir dir_;
};

TEST_F(NamedObjects, MappingIsSharedAndStartsZeroedAfterItsLastHandle) {
    NamedObjectStatus s1;
    NamedObjectStatus s2;
    platform::NamedMapping* first = platform::CreateNamedMapping("VL_TEST", 4096, &s1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(s1, NamedObjectStatus::Created);
    platform::NamedMapping* second = platform::CreateNamedMapping("VL_TEST", 4096, &s2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s2, NamedObjectStatus::AlreadyExists);
    EXPECT_TRUE(platform::NamedMappingExists("VL_TEST"));

    std::uint32_t* a = platform::MapNamedSlot(first);
    std::uint32_t* b = platform::MapNamedSlot(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The pointers come from separate handles, so a value stored through one and loaded through
    // the other shows shared memory, not a copy.
    platform::StoreSlot(a, 0x1234567u);
    EXPECT_EQ(platform::LoadSlot(b), 0x1234567u);
    platform::UnmapNamedSlot(a);
    platform::UnmapNamedSlot(b);

    // The name lives as long as one handle is open: it outlasts this close and goes with the next.
    platform::CloseNamedMapping(first);
    EXPECT_TRUE(platform::NamedMappingExists("VL_TEST"));
    platform::CloseNamedMapping(second);
    EXPECT_FALSE(platform::NamedMappingExists("VL_TEST"));

    // What the last holder left is gone for the next one.
    platform::NamedMapping* again = platform::CreateNamedMapping("VL_TEST", 4096, &s1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(s1, NamedObjectStatus::Created);
    std::uint32_t* c = platform::MapNamedSlot(again);
    ASSERT_NE(c, nullptr);
    // The slot held 0x1234567 before, so 0 here means a new object and not the old one reopened.
    EXPECT_EQ(platform::LoadSlot(c), 0u);
    platform::UnmapNamedSlot(c);
    platform::CloseNamedMapping(again);
}

TEST_F(NamedObjects, MutexHandsOverBetweenHandlesAndThreads) {
    NamedObjectStatus s;
    // The true asks to take the mutex at creation. It is granted when the call creates the object,
    // but not when the name already exists.
    platform::NamedMutex* owner = platform::CreateNamedMutex("VL_LOCK", true, &s);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(s, NamedObjectStatus::Created);
    EXPECT_TRUE(platform::NamedMutexHeld(owner));

    platform::NamedMutex* waiter = platform::CreateNamedMutex("VL_LOCK", true, &s);
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(s, NamedObjectStatus::AlreadyExists);
    EXPECT_FALSE(platform::NamedMutexHeld(waiter));  // existing: not taken

    std::atomic<bool> acquired{false};
    std::thread t([&] {
        platform::WaitNamedMutex(waiter);
        acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(acquired.load());
    // Released from another thread than the one that took it: the handle owns it.
    std::thread([&] { EXPECT_TRUE(platform::ReleaseNamedMutex(owner)); }).join();
    // Returns once the waiter has the mutex, so the release has to come before it or the test
    // would hang.
    t.join();
    EXPECT_TRUE(acquired.load());
    // The mutex now belongs to the waiter's handle, so a second release through this one must
    // report false and leave it held.
    EXPECT_FALSE(platform::ReleaseNamedMutex(owner));
    EXPECT_TRUE(platform::ReleaseNamedMutex(waiter));
    platform::CloseNamedMutex(owner);
    platform::CloseNamedMutex(waiter);
}

TEST_F(NamedObjects, ClosingAHeldMutexFreesItLikeAnEndedHolder) {
    NamedObjectStatus s;
    platform::NamedMutex* owner = platform::CreateNamedMutex("VL_LOCK", true, &s);
    platform::NamedMutex* waiter = platform::CreateNamedMutex("VL_LOCK", false, &s);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(waiter, nullptr);
    platform::CloseNamedMutex(owner);  // never released
    platform::WaitNamedMutex(waiter);  // must not block
    EXPECT_TRUE(platform::NamedMutexHeld(waiter));
    platform::CloseNamedMutex(waiter);
}

TEST_F(NamedObjects, ForeignOrOpenObjectsAreRefused) {
    // An object file that others may read or write is not ours to trust.
    std::ofstream(dir_.Path("VL_OPEN")) << "x";
    chmod(dir_.Path("VL_OPEN").c_str(), 0644);
    NamedObjectStatus s;
    EXPECT_EQ(platform::CreateNamedMapping("VL_OPEN", 4096, &s), nullptr);
    EXPECT_EQ(s, NamedObjectStatus::AccessDenied);
    EXPECT_EQ(platform::CreateNamedMutex("VL_OPEN", true, &s), nullptr);
    EXPECT_EQ(s, NamedObjectStatus::AccessDenied);
    // A name with a path in it would land outside the object folder.
    EXPECT_EQ(platform::CreateNamedMapping("../escape", 4096, &s), nullptr);

    // A folder that others can enter is not used for named objects.
    chmod(dir_.path().c_str(), 0755);
    // Creation still succeeds with the folder at 0755, but the object is put somewhere else.
    platform::NamedMutex* fallback = platform::CreateNamedMutex("VL_FALLBACK", false, &s);
    EXPECT_NE(fallback, nullptr);
    EXPECT_FALSE(dir_.Exists("VL_FALLBACK"));
    platform::CloseNamedMutex(fallback);
    chmod(dir_.path().c_str(), 0700);
}

}  // namespace
