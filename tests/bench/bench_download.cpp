// Downloads one URL with DownloadFile to a window that answers at once;
// prints seconds and the peak resident set.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "bench_common.h"
#include "platform/text.h"
#include "transfer/curl_options.h"
#include "transfer/download.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    vl::StartTransferLibrary();
    int result = 0;
    double seconds = 0;
    long sends = 0;
    {
        vlbench::EagerWindow window;
        const auto start = std::chrono::steady_clock::now();
        vl::TransferLimits limits;
        const platform::HWND hwnd = window.hwnd();
        limits.report = [hwnd](std::uint64_t total, std::uint64_t received) {
            return vl::SendProgress(hwnd, total, received);
        };
        result = vl::DownloadFile(argv[1], platform::FromUtf8(argv[2]), limits).code;
        seconds = vlbench::Seconds(start);
        sends = window.sends();
    }
    vl::StopTransferLibrary();
    std::printf("result=%d seconds=%.3f progress_sends=%ld peak_rss_kib=%ld\n", result, seconds,
                sends, vlbench::PeakRssKiB());
    return result;
}
