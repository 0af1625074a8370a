// Downloads one URL with DownloadFile to a window that answers at once;
// prints seconds and the peak resident set.
#include <chrono>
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
        result = vl::DownloadFile(window.hwnd(), argv[1], platform::FromUtf8(argv[2]));
        seconds = vlbench::Seconds(start);
        sends = window.sends();
    }
    vl::StopTransferLibrary();
    std::printf("result=%d seconds=%.3f progress_sends=%ld peak_rss_kib=%ld\n", result, seconds,
                sends, vlbench::PeakRssKiB());
    return result;
}
