// Digests one file with HashFile; prints seconds and the peak resident set.
#include <chrono>
#include <cstdio>

#include "bench_common.h"
#include "engine/digest.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const auto start = std::chrono::steady_clock::now();
    std::u16string digest;
    const int result = static_cast<int>(vl::HashFile(platform::FromUtf8(argv[1]), &digest));
    const double seconds = vlbench::Seconds(start);
    std::printf("result=%d digest=%s seconds=%.3f peak_rss_kib=%ld\n", result,
                platform::ToUtf8(digest).c_str(), seconds, vlbench::PeakRssKiB());
    return result;
}
