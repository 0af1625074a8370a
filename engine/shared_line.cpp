#include "engine/shared_line.h"

#include <algorithm>

#include "engine/work_queue.h"
#include "runtime/updater_messages.h"
#include "transfer/download.h"

namespace vl {

std::uint64_t SharedLine::Start(const std::u16string& name) {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t download = ++last_;
    running_.emplace_back(download, name);
    const bool free = shown_ == 0;
    if (free) shown_ = download;
    PostUpdaterFile(window_, name, free ? kFileShown : kFileNotShown);
    return download;
}

void SharedLine::End(std::uint64_t download) {
    const std::lock_guard<std::mutex> hold(lock_);
    running_.erase(
        std::remove_if(running_.begin(), running_.end(),
                       [download](const auto& entry) { return entry.first == download; }),
        running_.end());
    if (shown_ != download) return;
    shown_ = running_.empty() ? 0 : running_.front().first;
    if (shown_ != 0) PostUpdaterFile(window_, running_.front().second, kFileShownAgain);
}

int SharedLine::Report(std::uint64_t download, std::uint64_t total, std::uint64_t received) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (shown_ == download) return SendProgress(window_, total, received);
    return AbortRequested.load(std::memory_order_acquire) ? 1 : 0;
}

}  // namespace vl
