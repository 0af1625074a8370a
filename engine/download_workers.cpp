#include "engine/download_workers.h"

#include <atomic>
#include <vector>

#include "platform/thread.h"
#include "transfer/download.h"

namespace vl {

namespace {

struct Crew {
    const EntryWork* work;
    const SettleWork* settle;
    std::atomic<bool> failed{false};
    std::atomic<bool> stopped{false};  // a worker left entries behind
};

struct Worker {
    Crew* crew = nullptr;
    WorkerShare share;
};

void Fail(Crew& crew) {
    crew.failed.store(true, std::memory_order_release);
    WakePendingWaiters();
}

void WorkUntilDone(Worker* worker) {
    Crew& crew = *worker->crew;
    WorkerShare& share = worker->share;
    PendingFile entry;
    for (;;) {
        const bool stopping = crew.failed.load(std::memory_order_acquire) ||
                              AbortRequested.load(std::memory_order_acquire);
        if (stopping || share.verified.size() >= kPlaceTogether || !TakePendingFile(&entry)) {
            // Nothing at hand, a full batch, or the end: what waits goes in place first.
            if (!share.verified.empty() && !(*crew.settle)(&share)) return Fail(crew);
            const PendingWait wait = WaitForPendingFile(&entry, crew.failed);
            if (wait == kPendingStopped) crew.stopped.store(true, std::memory_order_release);
            if (wait != kPendingTaken) return;
        }
        if (!(*crew.work)(entry, &share)) {
            // The bodies verified before the failing one still go in place.
            if (!share.verified.empty()) (*crew.settle)(&share);
            return Fail(crew);
        }
    }
}

unsigned WorkerThread(void* argument) {
    TransferSession session;
    WorkUntilDone(static_cast<Worker*>(argument));
    return 0;
}

}  // namespace

WorkersEnd RunDownloadWorkers(const EntryWork& work, const SettleWork& settle,
                              std::set<std::u16string>* touched) {
    Crew crew{&work, &settle};
    std::vector<Worker> workers(kDownloadWorkers);
    for (Worker& worker : workers) worker.crew = &crew;
    std::vector<platform::ThreadHandle> threads;
    bool started = true;
    for (size_t i = 1; started && i < workers.size(); ++i) {
        platform::ThreadHandle thread = platform::BeginThread(&WorkerThread, &workers[i]);
        started = thread != nullptr;
        if (started) threads.push_back(thread);
    }
    // A machine that cannot start a thread is in no state to update: those
    // that started take nothing more and end.
    if (!started) Fail(crew);
    WorkUntilDone(&workers[0]);
    for (platform::ThreadHandle thread : threads) {
        platform::WaitForThread(thread);
        platform::CloseThread(thread);
    }
    for (Worker& worker : workers) touched->merge(worker.share.touched);
    if (!started) return kWorkersNotStarted;
    if (crew.failed.load(std::memory_order_acquire)) return kWorkersFailed;
    if (crew.stopped.load(std::memory_order_acquire)) return kWorkersAborted;
    return kWorkersCompleted;
}

}  // namespace vl
