// Runs the file scan over the installation in the working directory (its
// Update.txt listing every file); prints seconds, steps and queued entries.
#include <chrono>
#include <cstdio>

#include "bench_common.h"
#include "engine/file_scan.h"
#include "engine/work_queue.h"
#include "platform/thread.h"

int main() {
    long steps = 0;
    double seconds = 0;
    {
        vlbench::EagerWindow window;
        const auto start = std::chrono::steady_clock::now();
        platform::ThreadHandle scan =
            platform::BeginThread(&vl::ScanFiles, reinterpret_cast<void*>(window.hwnd()));
        platform::WaitForThread(scan);
        platform::CloseThread(scan);
        seconds = vlbench::Seconds(start);
        platform::SleepMs(200);  // let the last steps arrive
        steps = window.steps();
    }
    size_t queued = 0;
    vl::PendingFile entry;
    while (vl::TakePendingFile(&entry)) ++queued;
    std::printf("seconds=%.3f steps=%ld queued=%zu peak_rss_kib=%ld\n", seconds, steps, queued,
                vlbench::PeakRssKiB());
    return 0;
}
