#include "tools/publish/digest_all.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "tools/publish/stream_digest.h"

namespace vl::publish {

namespace {

constexpr unsigned kMostThreads = 4;

}  // namespace

void DigestAll(std::vector<DigestJob>* jobs, Progress* progress) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        FileDigester digester;
        for (;;) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= jobs->size()) return;
            DigestJob& job = (*jobs)[index];
            if (!digester.Digest(job.path, &job.digest)) job.digest.clear();
            progress->FileDone(job.size);
        }
    };
    const unsigned available = std::max(1u, std::thread::hardware_concurrency());
    const auto count = static_cast<unsigned>(
        std::min<std::size_t>({available, kMostThreads, std::max<std::size_t>(1, jobs->size())}));
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < count; ++i) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace vl::publish
