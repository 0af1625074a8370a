#include "engine/work_queue.h"

namespace vl {

std::deque<PendingFile> PendingFiles;
std::mutex PendingLock;
std::atomic<bool> AbortRequested{false};
std::atomic<bool> ScanFinished{false};
std::atomic<platform::ThreadHandle> ScanThread{nullptr};
std::atomic<bool> ScanIncomplete{false};

void AppendPendingFile(PendingFile entry) {
    std::lock_guard<std::mutex> lock(PendingLock);
    PendingFiles.push_back(std::move(entry));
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
    WaitForScanThread();
    if (*worker != nullptr) {
        platform::WaitForThread(*worker);
        platform::CloseThread(*worker);
        *worker = nullptr;
    }
}

}  // namespace vl
