/*
 * Merges the progress of parallel downloads into calls on one observer. Start hands out a number
 * by which Report and End find their entry, and the size of running_ decides whether a file or the
 * sums are told. The observer is called with lock_ held, so it must not call back into this
 * object.
 */
#include "engine/shared_line.h"

#include <algorithm>

namespace vl {

std::uint64_t SharedLine::Start(const std::u16string& name) {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t download = ++last_;
    // A new batch: what arrived counts from here, for a rate of its own.
    if (running_.empty()) arrived_ = 0;
    running_.push_back(Running{download, name});
    observer_.FileStarted(name, running_.size() == 1 ? kFileShown : kFileNotShown);
    return download;
}

void SharedLine::End(std::uint64_t download) {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto gone = std::remove_if(running_.begin(), running_.end(),
                                     [download](const auto& r) { return r.download == download; });
    // A second End for the same number changes nothing and tells nothing.
    if (gone == running_.end()) return;
    running_.erase(gone, running_.end());
    if (running_.size() == 1) observer_.FileStarted(running_.front().name, kFileShownAgain);
}

bool SharedLine::Report(std::uint64_t download, std::uint64_t total, std::uint64_t received) {
    // The run's own stop ends every transfer at its next report.
    if (stop_.load(std::memory_order_acquire)) return false;
    const std::lock_guard<std::mutex> hold(lock_);
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [download](const auto& r) { return r.download == download; });
    if (it == running_.end()) return true;
    // Each transfer counts from 0, a resumed one too.
    if (received > it->received) arrived_ += received - it->received;
    // Stored even when lower, as after a restart: reports of 500, 100 and 300 add 500, 0 and 200,
    // so arrived_ is 700 while received is 300.
    it->total = total;
    it->received = received;
    if (running_.size() == 1) return observer_.Bytes(total, received);
    InFlight flight;
    flight.running = static_cast<int>(running_.size());
    flight.arrived = arrived_;
    bool sized = true;
    for (const Running& r : running_) {
        sized = sized && r.total > 0;
        flight.total += r.total;
        flight.received += r.received;
    }
    // One unknown size makes the sum meaningless: totals of 1000 and 0 are told as 0, not as 1000.
    if (!sized) flight.total = 0;
    return observer_.Downloads(flight);
}

}  // namespace vl
