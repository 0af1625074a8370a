// The unattended run's download loop: kDownloadWorkers downloads at once, the
// calling thread being one of the workers, each keeping its own connection
// alive for the whole run (a TransferSession per thread; the caller's own, if
// it has one, serves it). Each worker takes the next queued entry as soon as
// the scan appends it, without the window's pause, and hands it to the
// caller's function, which checks and stages it as the window's loop does;
// the verified bodies are put in place a few at a time (SettleWork). The
// first failure, or an abort, keeps every worker from taking another entry;
// a transfer in flight ends by itself, or when the window's thread does not
// answer its progress. A cap on the bytes received (MaxKiBps) is shared out:
// each worker's transfers get a kDownloadWorkers-th of it.
//
// Runs on the update worker thread and returns once every worker has ended.
#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/staged_download.h"
#include "engine/work_queue.h"

namespace vl {

// Few: the server's connections are shared with every other installation.
constexpr int kDownloadWorkers = 4;

enum class WorkersEnd {
    Completed,   // the scan finished and every queued entry was dealt with
    Failed,      // an entry failed (and told so)
    Aborted,     // the run's stop ended them, and nothing failed
    NotStarted,  // a worker's thread could not start; the others ended early
};

// Bodies a worker has verified wait, up to this many, to be flushed together
// and put in place: one flush per file would cost more than its download.
constexpr size_t kPlaceTogether = 16;

// What one worker keeps between its entries.
struct WorkerShare {
    std::set<std::u16string> touched;  // the folders it put files into
    std::vector<StagedBody> verified;  // complete, checked, not yet in place
};

// Deals with one entry, noting the folders it touched and leaving its
// verified body in share->verified; false ends the run. Called on several
// threads at once, each with its own share.
using EntryWork = std::function<bool(const PendingFile& entry, WorkerShare* share)>;

// Puts what waits in share->verified in place, leaving it empty; false ends
// the run. Called before a worker waits for the queue or ends, whatever ended
// it, and whenever kPlaceTogether bodies wait.
using SettleWork = std::function<bool(WorkerShare* share)>;

// The entries come from `queue`; `stop` is the run's stop request. `touched`
// receives the folders of every worker.
[[nodiscard]] WorkersEnd RunDownloadWorkers(WorkQueue& queue, const std::atomic<bool>& stop,
                                            const EntryWork& work, const SettleWork& settle,
                                            std::set<std::u16string>* touched);

}  // namespace vl
