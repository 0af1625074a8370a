#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace platform {

struct ThreadObject {
    std::thread thread;
};

ThreadHandle BeginThread(unsigned (*proc)(void*), void* arg) {
    auto* object = new (std::nothrow) ThreadObject;
    if (object == nullptr) return nullptr;
    try {
        object->thread = std::thread([proc, arg] { proc(arg); });
    } catch (const std::system_error&) {
        delete object;
        return nullptr;
    }
    return object;
}

void WaitForThread(ThreadHandle thread) {
    if (thread != nullptr && thread->thread.joinable()) thread->thread.join();
}

void CloseThread(ThreadHandle thread) {
    if (thread == nullptr) return;
    if (thread->thread.joinable()) thread->thread.detach();
    delete thread;
}

void SleepMs(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
