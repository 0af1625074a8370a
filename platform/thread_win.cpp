#include <windows.h>
#include <process.h>

#include <atomic>
#include <new>

#include "platform/thread.h"

namespace platform {

namespace {

// Diagnostics only: how many handles are held.
std::atomic<int> g_threadsHeld{0};

}  // namespace

struct ThreadObject {
    HANDLE handle;
};

ThreadHandle BeginThread(unsigned (*proc)(void*), void* arg) {
    auto* object = new (std::nothrow) ThreadObject{nullptr};
    if (object == nullptr) return nullptr;
    // The signature _beginthreadex wants, apart from the calling convention,
    // which is the same on x64.
    const uintptr_t handle = _beginthreadex(
        nullptr, 0, reinterpret_cast<_beginthreadex_proc_type>(reinterpret_cast<void*>(proc)), arg,
        0, nullptr);
    if (handle == 0) {
        delete object;
        return nullptr;
    }
    object->handle = reinterpret_cast<HANDLE>(handle);
    g_threadsHeld.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void WaitForThread(ThreadHandle thread) {
    if (thread != nullptr) WaitForSingleObject(thread->handle, INFINITE);
}

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    g_threadsHeld.fetch_sub(1, std::memory_order_relaxed);
    CloseHandle(thread->handle);
    delete thread;
}

int ThreadHandlesHeld() { return g_threadsHeld.load(std::memory_order_relaxed); }

void SleepMs(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace platform
