// The unattended run's downloads at once share the console's one progress
// line: a lone download is shown as itself (its name, then its bytes), and
// while several run the line shows them as one, their count and the sums of
// their bytes, so that no file is named with another's bytes nor twice.
// Thread-safe: the download workers call it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/update_observer.h"

namespace vl {

class SharedLine {
  public:
    // `stop`: the run's stop request, the answer for every report once set.
    SharedLine(UpdateObserver& observer, const std::atomic<bool>& stop)
        : observer_(observer), stop_(stop) {}

    // A download starts: told with kFileShown when it is the only one
    // running, else kFileNotShown. Returns the download's number.
    std::uint64_t Start(const std::u16string& name);

    // The download has ended; the one left alone, if any, is told with
    // kFileShownAgain.
    void End(std::uint64_t download);

    // A progress report of the download: told as Bytes while it runs alone,
    // else as Downloads with the sums of all running. False: the transfer
    // stops (the run is being stopped, or the observer said so).
    [[nodiscard]] bool Report(std::uint64_t download, std::uint64_t total, std::uint64_t received);

  private:
    struct Running {
        std::uint64_t download;
        std::u16string name;
        std::uint64_t total = 0;
        std::uint64_t received = 0;
    };

    UpdateObserver& observer_;
    const std::atomic<bool>& stop_;
    // Held while a report is told, so that nothing starts or ends between the
    // sums and the report.
    std::mutex lock_;
    std::uint64_t last_ = 0;
    std::uint64_t arrived_ = 0;
    std::vector<Running> running_;
};

}  // namespace vl
