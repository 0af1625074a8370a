/*
 * Carries messages from sending threads to a receiving one, and answers back. Senders put messages
 * in through Enqueue and the owner takes them out with Get; a sender that wants an answer waits in
 * AwaitReply on a shared reply. That reply leaves Waiting once, through ReplyMessage, DropMessage
 * or the sender giving up, and later attempts change nothing. The queue and each reply have their
 * own mutex.
 */
#include "platform/messages.h"

#include <chrono>

#include "platform/message_reply.h"

namespace platform {

struct PendingReply {
    std::mutex mutex;
    std::condition_variable done;
    enum class State { Waiting, Answered, Dropped } state = State::Waiting;
    LRESULT result = 0;
};

namespace {

void Complete(const std::shared_ptr<PendingReply>& reply, PendingReply::State state,
              LRESULT result) {
    if (!reply) return;
    {
        std::lock_guard<std::mutex> lock(reply->mutex);
        // The first outcome stands: an answer after a drop or a give-up is ignored.
        if (reply->state != PendingReply::State::Waiting) return;
        reply->state = state;
        reply->result = result;
    }
    reply->done.notify_all();
}

}  // namespace

void ReplyMessage(const Message& message, LRESULT result) {
    Complete(message.reply, PendingReply::State::Answered, result);
}

void DropMessage(Message& message) {
    if (message.release != nullptr) {
        message.release(message.wParam);
        // Cleared so that dropping the same message again cannot release the parameter twice.
        message.release = nullptr;
    }
    Complete(message.reply, PendingReply::State::Dropped, 0);
}

std::shared_ptr<PendingReply> NewPendingReply() { return std::make_shared<PendingReply>(); }

bool ReplyDropped(const std::shared_ptr<PendingReply>& reply) {
    std::lock_guard<std::mutex> lock(reply->mutex);
    return reply->state == PendingReply::State::Dropped;
}

bool AwaitReply(const std::shared_ptr<PendingReply>& reply, unsigned timeoutMs, bool giveUp,
                LRESULT* result) {
    std::unique_lock<std::mutex> lock(reply->mutex);
    reply->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return reply->state != PendingReply::State::Waiting; });
    // Still Waiting here means time ran out. Without giveUp the state stays so, and the caller can
    // wait again on the same reply.
    if (reply->state != PendingReply::State::Answered) {
        // A late answer must find nobody waiting.
        if (giveUp) reply->state = PendingReply::State::Dropped;
        return false;
    }
    if (result != nullptr) *result = reply->result;
    return true;
}

MessageQueue::MessageQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

MessageQueue::~MessageQueue() { Close(); }

bool MessageQueue::Enqueue(Message&& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Refused before the move, so the caller's message is still intact.
        if (closed_) return false;
        queue_.push_back(std::move(message));
    }
    ready_.notify_one();
    // Called with the mutex released, so wake may itself use the queue.
    if (wake_) wake_();
    return true;
}

bool MessageQueue::Get(Message* message, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return !queue_.empty() || closed_; };
    if (timeoutMs < 0) {
        ready_.wait(lock, ready);
    } else if (!ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    // The wait ended with nothing queued, so the queue was closed.
    if (queue_.empty()) return false;
    *message = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void MessageQueue::Close() {
    std::deque<Message> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        // Taken out under the lock but dropped after it, so release functions run without holding
        // the queue's mutex. A second Close finds nothing left to drop.
        dropped.swap(queue_);
    }
    ready_.notify_all();
    for (Message& m : dropped) DropMessage(m);
}

}  // namespace platform
