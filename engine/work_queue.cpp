#include "engine/work_queue.h"

#include <chrono>

namespace vl {

namespace {

// A stop set without a wake-up is still seen this soon.
constexpr std::chrono::milliseconds kStopLookMs{100};

}  // namespace

void WorkQueue::Reset() {
    std::lock_guard<std::mutex> lock(lock_);
    files_.clear();
    scanFinished_.store(false, std::memory_order_relaxed);
    scanIncomplete_.store(false, std::memory_order_relaxed);
}

void WorkQueue::Append(PendingFile entry) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        files_.push_back(std::move(entry));
    }
    changed_.notify_one();
}

void WorkQueue::MarkScanFinished(bool complete) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!complete) scanIncomplete_.store(true, std::memory_order_relaxed);
        scanFinished_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

bool WorkQueue::ScanFinished() const { return scanFinished_.load(std::memory_order_acquire); }

bool WorkQueue::ScanIncomplete() const { return scanIncomplete_.load(std::memory_order_acquire); }

bool WorkQueue::Take(PendingFile* entry) {
    std::lock_guard<std::mutex> lock(lock_);
    if (files_.empty()) return false;
    *entry = std::move(files_.front());
    files_.pop_front();
    return true;
}

PendingWait WorkQueue::Poll(PendingFile* entry) {
    const bool scanFinished = scanFinished_.load(std::memory_order_acquire);
    if (pollHook_) pollHook_();
    if (Take(entry)) return PendingWait::Taken;
    return scanFinished ? PendingWait::NoMore : PendingWait::Empty;
}

PendingWait WorkQueue::Wait(PendingFile* entry, const std::atomic<bool>& alsoStop) {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        if (stop_.load(std::memory_order_acquire) || alsoStop.load(std::memory_order_acquire)) {
            return PendingWait::Stopped;
        }
        const bool scanFinished = scanFinished_.load(std::memory_order_acquire);
        if (!files_.empty()) {
            *entry = std::move(files_.front());
            files_.pop_front();
            return PendingWait::Taken;
        }
        if (scanFinished) return PendingWait::NoMore;
        changed_.wait_for(lock, kStopLookMs);
    }
}

void WorkQueue::Wake() {
    // Taken so that no waiter sits between its look at the flags and its wait.
    { std::lock_guard<std::mutex> lock(lock_); }
    changed_.notify_all();
}

}  // namespace vl
