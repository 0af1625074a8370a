/*
 * Passes messages between threads through a queue registered under a window handle. A post just
 * queues its message, while a send blocks until the receiver replies, its time limit passes or the
 * queue closes. A posted file name travels as a copy in wParam, so each way a message can end must
 * also release that copy. Limits and sleeps are set far enough apart to tell these endings from
 * one another.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "runtime/updater_messages.h"

namespace {

using namespace std::chrono;

// Private numbers: a real window treats the system's own numbers itself.
constexpr platform::UINT kFirst = platform::kWmUser + 1;
// The offsets 1 and 2 from kWmUser also serve as indexes into the counters of the order test.
constexpr platform::UINT kSecond = platform::kWmUser + 2;

TEST(Messages, PostsFromTwoThreadsArriveInEachThreadsOrder) {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    auto sender = [window](platform::UINT message) {
        // The running number goes along as wParam, so the receiver can tell a lost or overtaken
        // message.
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(
                platform::PostWindowMessage(window, message, static_cast<platform::WPARAM>(i), 0));
        }
    };
    std::thread a(sender, kFirst);
    std::thread b(sender, kSecond);
    a.join();
    b.join();
    int next[3] = {0, 0, 0};
    platform::Message m;
    // Both senders have ended, so everything is already queued and a wait of zero is enough: the
    // first failure means the queue is empty.
    while (queue->Get(&m, 0)) {
        const platform::UINT k = m.message - platform::kWmUser;
        ASSERT_LT(k, 3u);
        // The two threads may interleave in any way, so each message is compared with the count of
        // its own sender.
        EXPECT_EQ(m.wParam, static_cast<platform::WPARAM>(next[k]));
        ++next[k];
    }
    EXPECT_EQ(next[1], 500);
    EXPECT_EQ(next[2], 500);
    platform::UnregisterMessageTarget(window);
    EXPECT_FALSE(platform::PostWindowMessage(window, kFirst, 0, 0));
}

TEST(Messages, SendWaitsForTheAnswerOrGivesUpAtItsLimit) {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    // A send blocks its caller, so the answers must come from another thread. The long limits on
    // Get end the test instead of letting it hang.
    std::thread receiver([&] {
        platform::Message m;
        ASSERT_TRUE(queue->Get(&m, 5000));
        platform::ReplyMessage(m, 42);
        // The second one is left unanswered until after its sender gave up.
        ASSERT_TRUE(queue->Get(&m, 5000));
        std::this_thread::sleep_for(milliseconds(400));
        // By now the sender has given up, and a reply to it must still do no harm.
        platform::ReplyMessage(m, 7);
    });
    platform::LRESULT result = 0;
    EXPECT_TRUE(platform::SendWindowMessageTimeout(window, kSecond, 0, 0, platform::kSmtoNormal,
                                                   5000, &result));
    EXPECT_EQ(result, 42);
    const auto start = steady_clock::now();
    EXPECT_FALSE(platform::SendWindowMessageTimeout(window, kSecond, 0, 0, platform::kSmtoNormal,
                                                    200, &result));
    const auto waited = steady_clock::now() - start;
    // The lower bound allows 10 ms for timer inaccuracy. The upper one lies below the receiver's
    // 400 ms sleep, so the send ended by its own 200 ms limit and not by the late reply.
    EXPECT_GE(waited, milliseconds(190));
    EXPECT_LT(waited, milliseconds(390));
    receiver.join();
    platform::UnregisterMessageTarget(window);
    EXPECT_FALSE(platform::SendWindowMessageTimeout(window, kSecond, 0, 0, platform::kSmtoNormal,
                                                    100, &result));
}

TEST(Messages, ADroppedSendFailsAtOnce) {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    // Closes the queue about 100 ms later, while the send below is normally waiting for an answer
    // that nobody will give.
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(100));
        queue->Close();
    });
    const auto start = steady_clock::now();
    platform::LRESULT result = 0;
    EXPECT_FALSE(platform::SendWindowMessageTimeout(window, kSecond, 0, 0, platform::kSmtoNormal,
                                                    5000, &result));
    // Well under the 5000 ms limit, so it was the close that ended the wait.
    EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
    closer.join();
    EXPECT_FALSE(platform::PostWindowMessage(window, kFirst, 0, 0));  // closed queues take nothing
    platform::UnregisterMessageTarget(window);
}

// The leak checker of the sanitizer build tells whether each copy was released.
TEST(Messages, FileNameCopyIsReleasedOnEveryPath) {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    std::u16string name = u"Data\\a.bin";
    ASSERT_TRUE(vl::PostUpdaterFile(window, name));
    name = u"overwritten";  // the sender's own string may change at once
    platform::Message m;
    ASSERT_TRUE(queue->Get(&m, 0));
    EXPECT_EQ(m.message, vl::WM_UPDATER_FILE);
    // Taking the name also releases the copy, so a message's wParam may be taken once. Zero
    // carries no copy and gives an empty name.
    EXPECT_EQ(vl::TakeUpdaterFile(m.wParam), u"Data\\a.bin");
    EXPECT_EQ(vl::TakeUpdaterFile(0), u"");

    ASSERT_TRUE(vl::PostUpdaterFile(window, u"queued, never handled"));
    queue->Close();  // drops and releases it
    EXPECT_FALSE(vl::PostUpdaterFile(window, u"refused: released by the sender"));
    platform::UnregisterMessageTarget(window);
    EXPECT_FALSE(vl::PostUpdaterFile(window, u"no target"));
    EXPECT_FALSE(vl::PostUpdaterFile(0, u"no window at all"));
}

// A run without a window (check mode) posts to none.
TEST(Messages, PostsToNoWindowFail) { EXPECT_FALSE(platform::PostWindowMessage(0, kFirst, 0, 1)); }

}  // namespace
