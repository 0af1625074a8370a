// Progress of a long digest run on a terminal: one line, rewritten in
// place, shown only once the run has taken a moment, and wiped at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace vl::publish {

class Progress {
  public:
    // `task` names the work on the line ("digesting").
    Progress(std::size_t totalFiles, std::uint64_t totalBytes, bool shown,
             const char* task = "digesting");
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Called by any digest thread after each file.
    void FileDone(std::uint64_t bytes);

  private:
    void Show();

    const std::size_t totalFiles_;
    const std::uint64_t totalBytes_;
    const bool shown_;
    const char* const task_;
    const std::chrono::steady_clock::time_point start_;
    std::atomic<std::size_t> files_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::mutex showing_;
    std::chrono::steady_clock::time_point nextShow_;
    std::size_t lineLength_ = 0;
};

}  // namespace vl::publish
