// The queue between a run's file scan and its downloads: the scan appends
// every file that is missing or differs and says when it has finished; the
// window's loop polls it between its pauses, the unattended run's download
// workers wait on it. The lock is held for one append or one take only, never
// across file, network or window work.
//
// One queue belongs to one run; any of the run's threads may call it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace vl {

struct PendingFile {
    std::u16string relativePath;
    std::u16string digest;           // listed in the manifest
    std::u16string installedDigest;  // of the file there now; empty when missing
};

enum class PendingWait {
    Taken,   // *entry holds the next file
    Empty,   // none queued now, and the scan goes on (Poll only)
    NoMore,  // the scan has finished and the queue is empty
    Stopped  // the run's stop, or the waiter's own, is set; nothing was taken
};

class WorkQueue {
  public:
    // `stop`: the run's stop request, which every wait looks at.
    explicit WorkQueue(const std::atomic<bool>& stop) : stop_(stop) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Before a scan starts, while none runs.
    void Reset();

    // The scan: one more file.
    void Append(PendingFile entry);

    // The scan, as its very last act, whichever way it ended. `complete`
    // false: it stopped at a file it could not digest, and the lines after it
    // were never examined.
    void MarkScanFinished(bool complete);
    [[nodiscard]] bool ScanFinished() const;
    [[nodiscard]] bool ScanIncomplete() const;

    // The head entry, without waiting.
    [[nodiscard]] bool Take(PendingFile* entry);

    // The window's loop: Taken, Empty or NoMore. Whether the scan had finished
    // is read before the take, so an entry appended just before the end is
    // never left behind.
    [[nodiscard]] PendingWait Poll(PendingFile* entry);

    // The download workers: the head entry, waiting while the queue is empty
    // and the scan still runs. Stopped when the run's stop or `alsoStop` is
    // set (whoever sets either calls Wake).
    [[nodiscard]] PendingWait Wait(PendingFile* entry, const std::atomic<bool>& alsoStop);

    // Every waiter looks at its stop conditions again.
    void Wake();

    // Runs inside Poll between its look at the scan's end and its take: a
    // test's way to append there, where only luck would otherwise put it.
    void SetPollHookForTest(std::function<void()> hook) { pollHook_ = std::move(hook); }

  private:
    const std::atomic<bool>& stop_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PendingFile> files_;
    std::atomic<bool> scanFinished_{false};
    std::atomic<bool> scanIncomplete_{false};
    std::function<void()> pollHook_;
};

}  // namespace vl
