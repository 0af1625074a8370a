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

#include "platform/messages.h"

namespace vl {

class SharedLine {
  public:
    explicit SharedLine(platform::HWND window) : window_(window) {}

    // A download starts: WM_UPDATER_FILE, kFileShown when the line was free,
    // else kFileNotShown. Returns the download's number.
    std::uint64_t Start(const std::u16string& name);

    // The download has ended: the line passes to the earliest one still
    // running, which is told with kFileShownAgain.
    void End(std::uint64_t download);

    // A progress report of the download: sent to the window while the line
    // is its own; otherwise kept back, and the answer says whether the run
    // is being stopped. The answer goes to the transfer (0 goes on).
    int Report(std::uint64_t download, std::uint64_t total, std::uint64_t received);

  private:
    const platform::HWND window_;
    // Held while a report is sent, so that no other file is named between
    // the check and the send.
    std::mutex lock_;
    std::uint64_t last_ = 0;
    std::uint64_t shown_ = 0;  // 0: the line is free
    std::vector<std::pair<std::uint64_t, std::u16string>> running_;
};

}  // namespace vl
