// Window messages between threads. A window handle is an integer that names a
// message target in a process-wide registry. Posting queues a message and
// fails once the target is gone; sending waits for the receiver's answer at
// most for the given time. A target hands its messages to its own thread, in
// the order they came, whichever thread sent them.
//
// Every function here may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

using HWND = std::uintptr_t;  // 0: no window
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT kWmClose = 0x0010;
constexpr UINT kWmQuit = 0x0012;
constexpr UINT kWmCommand = 0x0111;
constexpr UINT kWmUser = 0x0400;

constexpr unsigned kSmtoNormal = 0x0000;

// Releases a parameter whose ownership travels with its message, when the
// message is dropped without reaching its receiver.
using ParamRelease = void (*)(WPARAM);

struct PendingReply;

struct Message {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    ParamRelease release = nullptr;
    std::shared_ptr<PendingReply> reply;  // only for sent messages
};

// The receiver's answer to a sent message; nothing for a posted one.
void ReplyMessage(const Message& message, LRESULT result);

// Gives up a message that will never be handled: a handed-over parameter is
// released and a waiting sender learns at once that no answer comes.
void DropMessage(Message& message);

class MessageTarget {
  public:
    virtual ~MessageTarget() = default;
    // Runs on the sender's thread. False when the target takes no more
    // messages; the message then stays the sender's (nothing is released).
    virtual bool Enqueue(Message&& message) = 0;
};

HWND RegisterMessageTarget(std::shared_ptr<MessageTarget> target);

// After this, posts and sends to the handle fail.
void UnregisterMessageTarget(HWND window);

// PostMessageW. Posting to no window (0) fails, as to a window that is gone.
bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// PostMessageW of a message whose wParam is handed over to the receiver. When
// the post fails the caller still owns wParam; when the message is taken but
// dropped later, `release` frees it.
bool PostOwnedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                      ParamRelease release);

// SendMessageTimeoutW: false when the target is gone, does not answer within
// timeoutMs, or drops the message.
bool SendWindowMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              unsigned flags, unsigned timeoutMs, LRESULT* result);

// A first-in, first-out target whose owner takes the messages on its own
// thread. `wake`, when given, runs on the sender's thread after each message
// is queued, to wake the owner's event loop.
class MessageQueue : public MessageTarget {
  public:
    explicit MessageQueue(std::function<void()> wake = {});
    ~MessageQueue() override;

    bool Enqueue(Message&& message) override;

    // Takes the next message, waiting at most timeoutMs (negative: no limit).
    // False on time-out or once the queue is closed and empty.
    bool Get(Message* message, int timeoutMs);

    // Takes no more messages and drops those still queued.
    void Close();

  private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Message> queue_;
    bool closed_ = false;
};

}  // namespace platform
