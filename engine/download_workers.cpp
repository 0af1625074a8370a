#include "engine/download_workers.h"

#include <atomic>
#include <vector>

#include "platform/thread.h"
#include "transfer/download.h"
#include "transfer/transfer_settings.h"

namespace vl {

namespace {

struct Crew {
    WorkQueue* queue;
    const std::atomic<bool>* stop;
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
    crew.queue->Wake();
}

void WorkUntilDone(Worker* worker) {
    Crew& crew = *worker->crew;
    WorkerShare& share = worker->share;
    PendingFile entry;
    for (;;) {
        const bool stopping = crew.failed.load(std::memory_order_acquire) ||
                              crew.stop->load(std::memory_order_acquire);
        if (stopping || share.verified.size() >= kPlaceTogether || !crew.queue->Take(&entry)) {
            // Nothing at hand, a full batch, or the end: what waits goes in place first.
            if (!share.verified.empty() && !(*crew.settle)(&share)) return Fail(crew);
            const PendingWait wait = crew.queue->Wait(&entry, crew.failed);
            if (wait == PendingWait::Stopped) crew.stopped.store(true, std::memory_order_release);
            if (wait != PendingWait::Taken) return;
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

WorkersEnd RunDownloadWorkers(WorkQueue& queue, const std::atomic<bool>& stop,
                              const EntryWork& work, const SettleWork& settle,
                              std::set<std::u16string>* touched) {
    Crew crew{&queue, &stop, &work, &settle};
    // A cap on the bytes received (MaxKiBps) holds for all of them together.
    const ReceiveCapShare capShare(kDownloadWorkers);
    std::vector<Worker> workers(kDownloadWorkers);
    for (Worker& worker : workers) worker.crew = &crew;
    std::vector<platform::Thread> threads;
    bool started = true;
    for (size_t i = 1; started && i < workers.size(); ++i) {
        platform::Thread thread(&WorkerThread, &workers[i]);
        started = thread.Started();
        if (started) threads.push_back(std::move(thread));
    }
    // A machine that cannot start a thread is in no state to update: those
    // that started take nothing more and end.
    if (!started) Fail(crew);
    WorkUntilDone(&workers[0]);
    for (platform::Thread& thread : threads) thread.Join();
    for (Worker& worker : workers) touched->merge(worker.share.touched);
    if (!started) return WorkersEnd::NotStarted;
    if (crew.failed.load(std::memory_order_acquire)) return WorkersEnd::Failed;
    if (crew.stopped.load(std::memory_order_acquire)) return WorkersEnd::Aborted;
    return WorkersEnd::Completed;
}

}  // namespace vl
