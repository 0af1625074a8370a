#include "engine/work_queue.h"

#include <chrono>
#include <condition_variable>

namespace vl {

namespace {

std::condition_variable g_pendingChanged;

// A stop set without a wake-up (the window's own flag) is still seen this soon.
constexpr std::chrono::milliseconds kStopLookMs{100};

}  // namespace

std::deque<PendingFile> PendingFiles;
std::mutex PendingLock;
std::atomic<bool> AbortRequested{false};
std::atomic<bool> ScanFinished{false};
std::atomic<platform::ThreadHandle> ScanThread{nullptr};
std::atomic<bool> ScanIncomplete{false};

void AppendPendingFile(PendingFile entry) {
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        PendingFiles.push_back(std::move(entry));
    }
    g_pendingChanged.notify_one();
}

PendingWait WaitForPendingFile(PendingFile* entry, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(PendingLock);
    for (;;) {
        if (stop.load(std::memory_order_acquire) ||
            AbortRequested.load(std::memory_order_acquire)) {
            return kPendingStopped;
        }
        // Read before the list: an entry appended just before the end is seen.
        const bool scanFinished = ScanFinished.load(std::memory_order_acquire);
        if (!PendingFiles.empty()) {
            *entry = std::move(PendingFiles.front());
            PendingFiles.pop_front();
            return kPendingTaken;
        }
        if (scanFinished) return kPendingNoMore;
        g_pendingChanged.wait_for(lock, kStopLookMs);
    }
}

void WakePendingWaiters() {
    // Taken so that no waiter sits between its look at the flags and its wait.
    { std::lock_guard<std::mutex> lock(PendingLock); }
    g_pendingChanged.notify_all();
}

void MarkScanFinished() {
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        ScanFinished.store(true, std::memory_order_release);
    }
    g_pendingChanged.notify_all();
}

bool TakePendingFile(PendingFile* entry) {
    std::lock_guard<std::mutex> lock(PendingLock);
    if (PendingFiles.empty()) return false;
    *entry = std::move(PendingFiles.front());
    PendingFiles.pop_front();
    return true;
}

void ClearPendingFiles() {
    // No scan runs now, but the lock costs nothing and keeps the rule simple.
    std::lock_guard<std::mutex> lock(PendingLock);
    PendingFiles.clear();
}

void WaitForScanThread() {
    if (platform::ThreadHandle scan = ScanThread.exchange(nullptr)) {
        platform::WaitForThread(scan);
        platform::CloseThread(scan);
    }
}

void StopUpdateThreads(platform::ThreadHandle* worker) {
    AbortRequested.store(true, std::memory_order_release);
    WakePendingWaiters();
    WaitForScanThread();
    if (*worker != nullptr) {
        platform::WaitForThread(*worker);
        platform::CloseThread(*worker);
        *worker = nullptr;
    }
}

}  // namespace vl
