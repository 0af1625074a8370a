#include "engine/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The window's loop looks whether the scan had finished before it takes: the
// scan's last entry, appended with its end between the look and the take, is
// still taken, never left behind by a run that calls itself complete.
TEST(WorkQueue, TheLastEntryAppendedWithTheScansEndIsTakenBeforeNoMore) {
    std::atomic<bool> stop{false};
    vl::WorkQueue queue(stop);
    queue.Reset();
    bool appended = false;
    queue.SetPollHookForTest([&] {
        if (appended) return;
        appended = true;
        queue.Append({u"last.bin", u"00"});
        queue.MarkScanFinished(true);
    });
    vl::PendingFile entry;
    ASSERT_EQ(queue.Poll(&entry), vl::PendingWait::Taken);
    EXPECT_EQ(entry.relativePath, u"last.bin");
    EXPECT_EQ(queue.Poll(&entry), vl::PendingWait::NoMore);
}

// A waiter sees each of its stop conditions, and a stop wins over a queued entry.
TEST(WorkQueue, AWaiterStopsAtTheRunsStopOrItsOwn) {
    std::atomic<bool> stop{false};
    std::atomic<bool> own{false};
    vl::WorkQueue queue(stop);
    queue.Append({u"a", u"00"});
    vl::PendingFile entry;
    own = true;
    EXPECT_EQ(queue.Wait(&entry, own), vl::PendingWait::Stopped);
    own = false;
    stop = true;
    EXPECT_EQ(queue.Wait(&entry, own), vl::PendingWait::Stopped);
    stop = false;
    EXPECT_EQ(queue.Wait(&entry, own), vl::PendingWait::Taken);
    queue.MarkScanFinished(false);
    EXPECT_EQ(queue.Wait(&entry, own), vl::PendingWait::NoMore);
    EXPECT_TRUE(queue.ScanIncomplete());
}

}  // namespace
