// A message target is a real window: the system's own calls reach it.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <thread>

#include "platform/messages.h"

namespace {

TEST(MessagesWin, TargetsAreRealWindowsThatTheSystemsCallsReach) {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    const auto native = reinterpret_cast<HWND>(window);
    ASSERT_TRUE(IsWindow(native));
    std::thread receiver([&] {
        platform::Message m;
        ASSERT_TRUE(queue->Get(&m, 5000));
        EXPECT_EQ(m.message, WM_USER + 7u);
        EXPECT_EQ(m.wParam, 11u);
        ASSERT_TRUE(queue->Get(&m, 5000));
        EXPECT_EQ(m.message, static_cast<platform::UINT>(WM_QUIT));  // the target's, not its loop's
        ASSERT_TRUE(queue->Get(&m, 5000));
        EXPECT_EQ(m.message, WM_USER + 8u);
        platform::ReplyMessage(m, 99);
    });
    EXPECT_NE(PostMessageW(native, WM_USER + 7, 11, 0), 0);
    EXPECT_NE(PostMessageW(native, WM_QUIT, 0, 0), 0);
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(native, WM_USER + 8, 0, 0, SMTO_NORMAL, 5000, &answer), 0);
    EXPECT_EQ(answer, 99u);
    receiver.join();
    platform::UnregisterMessageTarget(window);
    EXPECT_FALSE(IsWindow(native));
    EXPECT_EQ(PostMessageW(native, WM_USER + 7, 0, 0), 0);
}

}  // namespace
