#include "platform/messages.h"

#include <chrono>
#include <unordered_map>

namespace platform {

struct PendingReply {
    std::mutex mutex;
    std::condition_variable done;
    enum class State { Waiting, Answered, Dropped } state = State::Waiting;
    LRESULT result = 0;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<MessageTarget>> targets;
    HWND next = 0x10000;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: threads may post at exit
    return *registry;
}

std::shared_ptr<MessageTarget> Find(HWND window) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.targets.find(window);
    return it == r.targets.end() ? nullptr : it->second;
}

void Complete(const std::shared_ptr<PendingReply>& reply, PendingReply::State state,
              LRESULT result) {
    if (!reply) return;
    {
        std::lock_guard<std::mutex> lock(reply->mutex);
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
        message.release = nullptr;
    }
    Complete(message.reply, PendingReply::State::Dropped, 0);
}

HWND RegisterMessageTarget(std::shared_ptr<MessageTarget> target) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const HWND window = r.next++;
    r.targets.emplace(window, std::move(target));
    return window;
}

void UnregisterMessageTarget(HWND window) {
    std::shared_ptr<MessageTarget> target;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.targets.find(window);
        if (it == r.targets.end()) return;
        target = std::move(it->second);
        r.targets.erase(it);
    }
    // The target itself may live on with its owner; it is just no longer named.
}

bool PostOwnedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                      ParamRelease release) {
    const std::shared_ptr<MessageTarget> target = Find(window);
    if (!target) return false;
    return target->Enqueue(Message{message, wParam, lParam, release, nullptr});
}

bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostOwnedMessage(window, message, wParam, lParam, nullptr);
}

bool SendWindowMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              unsigned flags, unsigned timeoutMs, LRESULT* result) {
    (void)flags;  // SMTO_NORMAL is the only behaviour there is
    const std::shared_ptr<MessageTarget> target = Find(window);
    if (!target) return false;
    auto reply = std::make_shared<PendingReply>();
    if (!target->Enqueue(Message{message, wParam, lParam, nullptr, reply})) return false;
    std::unique_lock<std::mutex> lock(reply->mutex);
    reply->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return reply->state != PendingReply::State::Waiting; });
    if (reply->state != PendingReply::State::Answered) {
        // A late answer must find nobody waiting.
        reply->state = PendingReply::State::Dropped;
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
        if (closed_) return false;
        queue_.push_back(std::move(message));
    }
    ready_.notify_one();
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
        dropped.swap(queue_);
    }
    ready_.notify_all();
    for (Message& m : dropped) DropMessage(m);
}

}  // namespace platform
