// Threads and pauses.
#pragma once

#include <cstdint>
#include <utility>

namespace platform {

struct ThreadObject;
using ThreadHandle = ThreadObject*;

// _beginthreadex: starts proc(arg) at once on a new thread with the default
// stack size. Null when the thread could not be started.
ThreadHandle BeginThread(unsigned (*proc)(void*), void* arg);

// WaitForSingleObject with INFINITE on the thread. Only one thread waits for
// a given handle.
void WaitForThread(ThreadHandle thread);

// CloseHandle: releases the handle. A thread not waited for runs on by itself.
void CloseThread(ThreadHandle thread);

// How many handles BeginThread gave that CloseThread has not released yet:
// a test's way to see that no thread of a run outlived it.
int ThreadHandlesHeld();

// Sleep.
void SleepMs(unsigned milliseconds);

// Owns a started thread: dropping it waits for the thread and releases it,
// so no thread of ours outlives what it works on. Moved, never copied; used
// by one thread at a time.
class Thread {
  public:
    Thread() = default;
    // Starts proc(arg) at once; Started() tells whether it could.
    Thread(unsigned (*proc)(void*), void* arg) : handle_(BeginThread(proc, arg)) {}
    ~Thread() { Join(); }
    Thread(Thread&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Thread& operator=(Thread&& other) noexcept {
        if (this != &other) {
            Join();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    [[nodiscard]] bool Started() const { return handle_ != nullptr; }

    // Waits for the thread, if one is held, and releases it.
    void Join() {
        if (ThreadHandle thread = std::exchange(handle_, nullptr)) {
            WaitForThread(thread);
            CloseThread(thread);
        }
    }

  private:
    ThreadHandle handle_ = nullptr;
};

}  // namespace platform
