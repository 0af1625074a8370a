// The update run: a check of the server's manifest against the remembered
// state and, unless it only checks, the apply phase that brings the
// installation up to date.
//
// An UpdateRun owns everything one run shares between its threads: the queue
// between its scan and its downloads, its stop request, its worker and scan
// threads, and the first failure with its cause. It tells its observer what
// happens (engine/update_observer.h). Runs do not share state: several may
// live in one process, though only one at a time may apply in one folder.
//
// Its owner calls Start, Stop, Wait and the queries from one thread; the
// run's parts call the rest from the run's threads.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "engine/server_list.h"
#include "engine/update_observer.h"
#include "engine/update_state.h"
#include "engine/work_queue.h"
#include "platform/thread.h"

namespace vl {

// The numbers are the check's exit codes.
enum class UpdateResult : int {
    Completed = 0,        // the apply phase ended: done, aborted, or the updater replaced
    Failed = 1,           // the manifest or a file could not be fetched, digested or opened
    UpdateAvailable = 2,  // a check only: an update is due
    NoUpdates = 3,        // the manifest is the one last applied, completely
};

// The longest a slow but steady server may take to send the manifest or its
// signature.
inline constexpr long kManifestTransferSeconds = 300;

// Check: only whether an update is due; nothing is applied. Window: one file
// at a time with the window's pause after each. Unattended: several at once,
// each worker keeping its connection alive, no pause (download_workers.h),
// with the manifest and the first worker on one kept-alive connection.
enum class RunKind { Check, Window, Unattended };

class UpdateRun {
  public:
    UpdateRun(RunKind kind, UpdateObserver& observer);
    // Stops the run and waits for its threads.
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // The whole run on the caller's thread.
    [[nodiscard]] UpdateResult Run();

    // The run on a thread of its own; false when none could start (nothing
    // ran and nothing was told). Once per object.
    [[nodiscard]] bool Start();

    // Asks the run to stop, from any thread, without waiting.
    void RequestStop();

    // Asks the run to stop and waits for every thread of it. A transfer in
    // flight ends at its next progress report.
    void Stop();

    // Waits for a started run to end by itself; its result.
    [[nodiscard]] UpdateResult Wait();

    [[nodiscard]] bool StopRequested() const { return stop_.load(std::memory_order_acquire); }

    // A thread of the run is still held (not yet waited for by Stop or Wait).
    [[nodiscard]] bool ThreadsHeld() const;

    // --- for the run's own parts ---
    [[nodiscard]] RunKind Kind() const { return kind_; }
    UpdateObserver& Observer() { return observer_; }
    WorkQueue& Queue() { return queue_; }
    // The servers the check chose the manifest's from; the files' for every
    // download of the run.
    ServerList& Servers() { return servers_; }
    [[nodiscard]] const std::atomic<bool>& StopToken() const { return stop_; }

    // The run fails: the first failure is told (with its cause); later ones,
    // which the first usually caused, are not.
    void Fail(const char16_t* text, TransferOutcome cause = {}, std::u16string file = {});
    // The same for a failure no transfer caused: `why` is its cause in words.
    void Fail(const char16_t* text, const std::u16string& why);
    // The run failed before anyone asked it to stop: transfers stopped since
    // were stopped because of that failure, and are no failures of their own.
    [[nodiscard]] bool FailedUnasked() const {
        return failedUnasked_.load(std::memory_order_acquire);
    }
    // The cause of the failure that was told; empty while there is none.
    [[nodiscard]] TransferOutcome FirstFailure();

    // Starts the file scan beside the downloads; false when its thread could
    // not start.
    [[nodiscard]] bool StartScan();

  private:
    UpdateResult Check();
    static unsigned WorkerProc(void* run);
    static unsigned ScanProc(void* run);

    const RunKind kind_;
    UpdateObserver& observer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failing_{false};  // a failure was told
    std::atomic<bool> failedUnasked_{false};
    std::mutex failureLock_;
    TransferOutcome firstFailure_;  // under failureLock_
    std::atomic<int> result_{static_cast<int>(UpdateResult::Failed)};
    WorkQueue queue_{stop_};
    ServerList servers_;
    platform::Thread worker_;  // the owner's
    platform::Thread scan_;    // the run's own: started and waited for by Run
};

// The second phase, on the run's thread: records the new manifest, replaces
// the updater when the manifest lists another one, else downloads every file
// the scan queues, from the run's servers (baseUrl alone when the run has
// none: it did not fetch the manifest itself). Returns Completed or Failed.
UpdateResult ApplyUpdate(UpdateRun& run, UpdateState& state, const std::u16string& manifestDigest,
                         const std::u16string& runStartTime, const std::u16string& baseUrl);

// The log's line for a failed transfer: "Download error N". Its words go
// with the run's end to whoever watches (the console's error line).
void LogDownloadError(const TransferOutcome& outcome);

// The URL of a listed file: the base URL and the relative path with every
// "\" turned into "/", and the blank, "%", "#" and "?" escaped; nothing else
// is escaped.
std::u16string FileUrl(const std::u16string& baseUrl, const std::u16string& relativePath);

}  // namespace vl
