// Runs the file scan over the installation in the working directory (its
// Update.txt listing every file); prints seconds, steps and queued entries.
#include <chrono>
#include <cstdio>

#include "bench_common.h"
#include "engine/file_scan.h"
#include "engine/update_run.h"
#include "engine/window_observer.h"
#include "engine/work_queue.h"
#include "platform/thread.h"

int main() {
    long steps = 0;
    double seconds = 0;
    size_t queued = 0;
    {
        vlbench::EagerWindow window;
        vl::WindowObserver observer(window.hwnd());
        vl::UpdateRun run(vl::RunKind::Window, observer);
        const auto start = std::chrono::steady_clock::now();
        vl::ScanFiles(run);
        seconds = vlbench::Seconds(start);
        platform::SleepMs(200);  // let the last steps arrive
        steps = window.steps();
        vl::PendingFile entry;
        while (run.Queue().Take(&entry)) ++queued;
    }
    std::printf("seconds=%.3f steps=%ld queued=%zu peak_rss_kib=%ld\n", seconds, steps, queued,
                vlbench::PeakRssKiB());
    return 0;
}
