// The engine state that the window's thread, the update worker and the file
// scan share during an interactive update. PendingLock is held for one append
// or one take only, never across file, network or window work.
//
// AbortRequested: written only by the window's thread (set when it stops a
// run, cleared before it starts one); read by the scan before each line, by
// the worker between turns, and by the window when it answers a transfer's
// progress.
// ScanFinished: cleared by the worker before it starts a scan, set by the scan
// as its very last act, after its last append; the worker reads it before it
// looks at the queue, so an entry appended just before the end is always seen.
// ScanThread: stored by the worker; waited for, closed and cleared by the
// window.
// The unattended run's download workers wait on the queue instead of polling
// it: an append, the scan's end and a stop wake them.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "platform/thread.h"

namespace vl {

struct PendingFile {
    std::u16string relativePath;
    std::u16string digest;
};

extern std::deque<PendingFile> PendingFiles;
extern std::mutex PendingLock;
extern std::atomic<bool> AbortRequested;
extern std::atomic<bool> ScanFinished;
extern std::atomic<platform::ThreadHandle> ScanThread;
// Set by the scan, before ScanFinished, when it stopped at a file it could not
// digest: the lines after it were never examined.
extern std::atomic<bool> ScanIncomplete;

// Scan thread: adds an entry at the tail.
void AppendPendingFile(PendingFile entry);

// Worker: takes the head entry; false when the queue is empty.
bool TakePendingFile(PendingFile* entry);

// Unattended download workers: takes the head entry, waiting while the queue
// is empty and the scan still runs.
enum PendingWait { kPendingTaken, kPendingNoMore, kPendingStopped };
// kPendingNoMore: the scan has finished and the queue is empty.
// kPendingStopped: AbortRequested or `stop` is set (whoever sets either wakes
// the waiters with WakePendingWaiters); nothing was taken.
PendingWait WaitForPendingFile(PendingFile* entry, const std::atomic<bool>& stop);

// Wakes every waiter of WaitForPendingFile to look at its stop conditions.
void WakePendingWaiters();

// Scan thread, as its very last act: sets ScanFinished and wakes the waiters.
void MarkScanFinished();

// Worker, before it starts a scan, while no scan thread runs.
void ClearPendingFiles();

// Whoever stopped a run (or watches it end): waits for the scan thread of the
// last run, if one is held, closes its handle and clears ScanThread.
void WaitForScanThread();

// Stops a run the way the window's StopRun does: sets AbortRequested, waits for
// the scan thread, then for the worker (whose handle is closed and cleared).
// The caller's thread answers nothing meanwhile, so a running transfer's
// progress send times out and the transfer stops.
void StopUpdateThreads(platform::ThreadHandle* worker);

}  // namespace vl
