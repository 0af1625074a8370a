// The unattended run's download loop: kDownloadWorkers downloads at once, the
// calling thread being one of the workers, each keeping its own connection
// alive for the whole run (a TransferSession per thread; the caller's own, if
// it has one, serves it). Each worker takes the next queued entry as soon as
// the scan appends it, without the window's pause, and hands it to the
// caller's function, which checks, stages and places it exactly as the
// window's loop does. The first failure, or an abort, keeps every worker from
// taking another entry; a transfer in flight ends by itself, or when the
// window's thread does not answer its progress.
//
// Runs on the update worker thread and returns once every worker has ended.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "engine/work_queue.h"

namespace vl {

// Few: the server's connections are shared with every other installation.
constexpr int kDownloadWorkers = 4;

enum WorkersEnd : int {
    kWorkersCompleted,  // the scan finished and every queued entry was dealt with
    kWorkersFailed,     // an entry failed (and told the window so)
    kWorkersAborted,    // AbortRequested stopped them, and nothing failed
};

// Deals with one entry, noting the folders it touched; false ends the run.
// Called on several threads at once, each with its own `touched`.
using EntryWork = std::function<bool(const PendingFile& entry, std::set<std::u16string>* touched)>;

// `touched` receives the folders of every worker.
WorkersEnd RunDownloadWorkers(const EntryWork& work, std::set<std::u16string>* touched);

}  // namespace vl
