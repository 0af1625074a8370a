// Threads and pauses.
#pragma once

#include <cstdint>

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

// Sleep.
void SleepMs(unsigned milliseconds);

}  // namespace platform
