// Window messages between real windows. A target registered here gets a
// hidden message-only window on a thread of its own, whose window procedure
// hands each message to the target: its handle is a real window handle that
// other threads and processes reach with PostMessageW and SendMessageTimeoutW.
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/message_reply.h"
#include "platform/messages.h"

// Named here, outside the namespace whose HWND is an integer.
static const HWND kMessageOnlyParent = HWND_MESSAGE;

namespace platform {

namespace {

constexpr UINT kEndTarget = WM_APP + 0x3FFF;  // asks a target's thread to end
constexpr unsigned kReplyPollMs = 50;
constexpr wchar_t kClassName[] = L"VLMessageTarget";

struct TargetWindow {
    std::shared_ptr<MessageTarget> target;
    std::atomic<bool> ending{false};
    std::thread thread;
    ::HWND window = nullptr;
};

std::mutex g_mutex;
std::map<HWND, TargetWindow*> g_windows;

::HWND Native(HWND window) { return reinterpret_cast<::HWND>(window); }

// A target of this process is reached directly, so that a message it drops
// (or a handed-over parameter it never takes) is known to the sender as on
// every other build; the system's calls reach every other window.
std::shared_ptr<MessageTarget> Find(HWND window) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_windows.find(window);
    return it == g_windows.end() ? nullptr : it->second->target;
}

LRESULT Forward(TargetWindow* t, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!InSendMessage()) {
        t->target->Enqueue(Message{message, wParam, lParam, nullptr, nullptr});
        return 0;
    }
    // A sent message: the sender waits in SendMessageTimeoutW for the answer
    // that the target's own thread gives, or gives up at its limit.
    auto reply = NewPendingReply();
    if (!t->target->Enqueue(Message{message, wParam, lParam, nullptr, reply})) return 0;
    LRESULT result = 0;
    while (!AwaitReply(reply, kReplyPollMs, false, &result)) {
        // A dropped message never gets its answer; neither does a target
        // that is going away.
        if (t->ending.load() || ReplyDropped(reply)) break;
    }
    return result;
}

LRESULT CALLBACK TargetProc(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* t = reinterpret_cast<TargetWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return TRUE;
    }
    if (t == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    if (message == kEndTarget) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    // The messages of this program: commands, closing and its own numbers.
    if (message == WM_CLOSE || message == WM_COMMAND || message >= WM_USER) {
        return Forward(t, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterTargetClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TargetProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    return registered;
}

void RunTarget(TargetWindow* t, HANDLE ready) {
    t->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, kMessageOnlyParent, nullptr,
                                GetModuleHandleW(nullptr), t);
    SetEvent(ready);
    if (t->window == nullptr) return;
    MSG msg;
    for (;;) {
        const BOOL rc = GetMessageW(&msg, nullptr, 0, 0);
        if (rc < 0) break;
        if (rc == 0) {
            // WM_QUIT posted to the target's window is the target's; the
            // loop itself ends with the window's own PostQuitMessage.
            if (msg.hwnd == nullptr) break;
            Forward(t, msg.message, msg.wParam, msg.lParam);
            continue;
        }
        DispatchMessageW(&msg);
    }
}

}  // namespace

HWND RegisterMessageTarget(std::shared_ptr<MessageTarget> target) {
    if (!RegisterTargetClass()) return 0;
    auto* t = new TargetWindow;
    t->target = std::move(target);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) {
        delete t;
        return 0;
    }
    try {
        t->thread = std::thread(RunTarget, t, ready);
    } catch (const std::system_error&) {
        CloseHandle(ready);
        delete t;
        return 0;
    }
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    if (t->window == nullptr) {
        t->thread.join();
        delete t;
        return 0;
    }
    const HWND handle = reinterpret_cast<HWND>(t->window);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_windows[handle] = t;
    return handle;
}

void UnregisterMessageTarget(HWND window) {
    TargetWindow* t = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_windows.find(window);
        if (it == g_windows.end()) return;
        t = it->second;
        g_windows.erase(it);
    }
    t->ending.store(true);
    PostMessageW(t->window, kEndTarget, 0, 0);
    t->thread.join();
    delete t;
}

bool PostOwnedMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                      ParamRelease release) {
    if (const auto target = Find(window)) {
        return target->Enqueue(Message{message, wParam, lParam, release, nullptr});
    }
    // No window (check mode, a scan without one): PostMessageW would queue a
    // thread message on the caller, one round trip each, never delivered.
    if (window == 0) return false;
    // Another window's queue: a message still queued when that window is
    // destroyed is lost with it, and what it carries cannot be released.
    return PostMessageW(Native(window), message, wParam, lParam) != 0;
}

bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostOwnedMessage(window, message, wParam, lParam, nullptr);
}

bool SendWindowMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              unsigned flags, unsigned timeoutMs, LRESULT* result) {
    if (const auto target = Find(window)) {
        auto reply = NewPendingReply();
        if (!target->Enqueue(Message{message, wParam, lParam, nullptr, reply})) return false;
        return AwaitReply(reply, timeoutMs, true, result);
    }
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(Native(window), message, wParam, lParam, flags, timeoutMs, &answer) ==
        0) {
        return false;
    }
    if (result != nullptr) *result = static_cast<LRESULT>(answer);
    return true;
}

}  // namespace platform
