// The message targets of this platform: a registry in the process that
// names each target by an integer handle.
#include <mutex>
#include <unordered_map>

#include "platform/message_reply.h"
#include "platform/messages.h"

namespace platform {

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

}  // namespace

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
    auto reply = NewPendingReply();
    if (!target->Enqueue(Message{message, wParam, lParam, nullptr, reply})) return false;
    return AwaitReply(reply, timeoutMs, true, result);
}

}  // namespace platform
