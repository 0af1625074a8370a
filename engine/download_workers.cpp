#include "engine/download_workers.h"

#include <atomic>
#include <vector>

#include "platform/thread.h"
#include "transfer/download.h"

namespace vl {

namespace {

struct Crew {
    const EntryWork* work;
    std::atomic<bool> failed{false};
    std::atomic<bool> stopped{false};  // a worker left entries behind
};

struct Worker {
    Crew* crew;
    std::set<std::u16string> touched;
};

void WorkUntilDone(Worker* worker) {
    Crew& crew = *worker->crew;
    PendingFile entry;
    PendingWait wait;
    while ((wait = WaitForPendingFile(&entry, crew.failed)) == kPendingTaken) {
        if (!(*crew.work)(entry, &worker->touched)) {
            crew.failed.store(true, std::memory_order_release);
            WakePendingWaiters();
            return;
        }
    }
    if (wait == kPendingStopped) crew.stopped.store(true, std::memory_order_release);
}

unsigned WorkerThread(void* argument) {
    TransferSession session;
    WorkUntilDone(static_cast<Worker*>(argument));
    return 0;
}

}  // namespace

WorkersEnd RunDownloadWorkers(const EntryWork& work, std::set<std::u16string>* touched) {
    Crew crew{&work};
    std::vector<Worker> workers(kDownloadWorkers, Worker{&crew, {}});
    std::vector<platform::ThreadHandle> threads;
    // A thread that cannot start leaves its share to the others.
    for (size_t i = 1; i < workers.size(); ++i) {
        if (platform::ThreadHandle thread = platform::BeginThread(&WorkerThread, &workers[i])) {
            threads.push_back(thread);
        }
    }
    WorkUntilDone(&workers[0]);
    for (platform::ThreadHandle thread : threads) {
        platform::WaitForThread(thread);
        platform::CloseThread(thread);
    }
    for (Worker& worker : workers) touched->merge(worker.touched);
    if (crew.failed.load(std::memory_order_acquire)) return kWorkersFailed;
    if (crew.stopped.load(std::memory_order_acquire)) return kWorkersAborted;
    return kWorkersCompleted;
}

}  // namespace vl
