#include "tools/publish/progress.h"

#include <cstdio>
#include <string>

namespace vl::publish {

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(1000);
constexpr auto kRefresh = std::chrono::milliseconds(200);

std::uint64_t Mebibytes(std::uint64_t bytes) { return bytes >> 20; }

}  // namespace

Progress::Progress(std::size_t totalFiles, std::uint64_t totalBytes, bool shown, const char* task)
    : totalFiles_(totalFiles),
      totalBytes_(totalBytes),
      shown_(shown),
      task_(task),
      start_(std::chrono::steady_clock::now()),
      nextShow_(start_ + kQuietStart) {}

Progress::~Progress() {
    if (lineLength_ == 0) return;
    std::fprintf(stderr, "\r%s\r", std::string(lineLength_, ' ').c_str());
    std::fflush(stderr);
}

void Progress::FileDone(std::uint64_t bytes) {
    files_.fetch_add(1, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
    if (!shown_) return;
    // One thread shows; the others go back to work at once.
    std::unique_lock<std::mutex> lock(showing_, std::try_to_lock);
    if (lock.owns_lock()) Show();
}

void Progress::Show() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextShow_) return;
    nextShow_ = now + kRefresh;
    char line[160];
    const std::size_t files = files_.load(std::memory_order_relaxed);
    // Verifying knows the files but not their sizes in advance.
    const int length =
        totalBytes_ == 0
            ? std::snprintf(line, sizeof line, "vellacor-publish: %s, %zu of %zu files", task_,
                            files, totalFiles_)
            : std::snprintf(line, sizeof line,
                            "vellacor-publish: %s, %zu of %zu files, %llu of %llu MiB", task_,
                            files, totalFiles_,
                            static_cast<unsigned long long>(
                                Mebibytes(bytes_.load(std::memory_order_relaxed))),
                            static_cast<unsigned long long>(Mebibytes(totalBytes_)));
    if (length <= 0) return;
    std::fprintf(stderr, "\r%s", line);
    std::fflush(stderr);
    lineLength_ = static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length)
                                                                 : sizeof line - 1;
}

}  // namespace vl::publish
