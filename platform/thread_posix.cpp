/*
 * Builds thread handles on std::thread: BeginThread allocates the object, WaitForThread joins its
 * thread and CloseThread frees it, with a shared counter tracking the handles in between.
 */
#include <chrono>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace platform {

namespace {

// Diagnostics only: how many handles are held.
std::atomic<int> g_threadsHeld{0};

}  // namespace

struct ThreadObject {
    std::thread thread;
};

ThreadHandle BeginThread(unsigned (*proc)(void*), void* arg) {
    auto* object = new (std::nothrow) ThreadObject;
    if (object == nullptr) return nullptr;
    try {
        // The result of proc is dropped. std::thread throws when the system cannot start a thread,
        // which becomes a null handle.
        object->thread = std::thread([proc, arg] { proc(arg); });
    } catch (const std::system_error&) {
        delete object;
        return nullptr;
    }
    g_threadsHeld.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void WaitForThread(ThreadHandle thread) {
    // After a join the thread is no longer joinable, so a repeated wait returns at once.
    if (thread != nullptr && thread->thread.joinable()) thread->thread.join();
}

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    g_threadsHeld.fetch_sub(1, std::memory_order_relaxed);
    // Destroying a joinable std::thread terminates the process, so an unwaited one is detached
    // first.
    if (thread->thread.joinable()) thread->thread.detach();
    delete thread;
}

int ThreadHandlesHeld() { return g_threadsHeld.load(std::memory_order_relaxed); }

void SleepMs(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
