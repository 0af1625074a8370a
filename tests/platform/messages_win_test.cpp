// A message target is a real window: the system's own calls reach it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace {

TEST(MessagesWin, TargetsAreRealWindowsThatTheSystemsCallsReach) {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    const auto native = reinterpret_cast<HWND>(window);
    ASSERT_TRUE(IsWindow(native));
    // A sent message overtakes posted ones, as the system delivers it first.
    std::vector<platform::UINT> arrived;
    std::thread receiver([&] {
        platform::Message m;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(queue->Get(&m, 5000));
            arrived.push_back(m.message);
            if (m.message == WM_USER + 7u) {
                EXPECT_EQ(m.wParam, 11u);
            }
            if (m.message == WM_USER + 8u) platform::ReplyMessage(m, 99);
        }
    });
    EXPECT_NE(PostMessageW(native, WM_USER + 7, 11, 0), 0);
    EXPECT_NE(PostMessageW(native, WM_QUIT, 0, 0), 0);
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(native, WM_USER + 8, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    EXPECT_EQ(answer, 99u);
    receiver.join();
    // WM_QUIT posted to the target is the target's, not its loop's.
    const auto posted = std::find(arrived.begin(), arrived.end(), WM_USER + 7u);
    const auto quit = std::find(arrived.begin(), arrived.end(), platform::UINT{WM_QUIT});
    ASSERT_NE(posted, arrived.end());
    ASSERT_NE(quit, arrived.end());
    EXPECT_LT(posted, quit);  // posted ones keep their order
    platform::UnregisterMessageTarget(window);
    EXPECT_FALSE(IsWindow(native));
    EXPECT_EQ(PostMessageW(native, WM_USER + 7, 0, 0), 0);
}

// PostMessageW to no window would queue a thread message on the poster,
// which nobody takes: a scan of a million lines spent minutes on them.
TEST(MessagesWin, APostToNoWindowQueuesNothingOnThePostingThread) {
    EXPECT_FALSE(platform::PostWindowMessage(0, WM_USER + 7, 0, 1));
    MSG m;
    EXPECT_EQ(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE), 0);
}

}  // namespace
