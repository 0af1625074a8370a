// The unattended run's downloads at once share the console's one progress
// line: it shows one download from its start to its end, and then the
// earliest still running, so that the bytes it shows are always those of the
// file it names. Every start is still told (piped output lists each file).
// Thread-safe: the download workers call it at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <atomic>

#include "engine/update_observer.h"

namespace vl {

class SharedLine {
  public:
    // `stop`: the run's stop request, the answer for downloads not shown.
    SharedLine(UpdateObserver& observer, const std::atomic<bool>& stop)
        : observer_(observer), stop_(stop) {}

    // A download starts: told with kFileShown when the line was free, else
    // kFileNotShown. Returns the download's number.
    std::uint64_t Start(const std::u16string& name);

    // The download has ended: the line passes to the earliest one still
    // running, which is told with kFileShownAgain.
    void End(std::uint64_t download);

    // A progress report of the download: told while the line is its own;
    // otherwise kept back. False: the transfer stops (the run is being
    // stopped, or the observer said so).
    [[nodiscard]] bool Report(std::uint64_t download, std::uint64_t total, std::uint64_t received);

  private:
    UpdateObserver& observer_;
    const std::atomic<bool>& stop_;
    // Held while a report is told, so that no other file is named between
    // the check and the report.
    std::mutex lock_;
    std::uint64_t last_ = 0;
    std::uint64_t shown_ = 0;  // 0: the line is free
    std::vector<std::pair<std::uint64_t, std::u16string>> running_;
};

}  // namespace vl
