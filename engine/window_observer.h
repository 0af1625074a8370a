// The run's reports as the windows take them: WM_UPDATER_* messages posted to
// one window (the byte progress sent, and answered by the window); and the
// windows' one run at a time.
#pragma once

#include <memory>

#include "engine/update_observer.h"
#include "engine/update_run.h"
#include "platform/messages.h"

namespace vl {

class WindowObserver final : public UpdateObserver {
  public:
    explicit WindowObserver(platform::HWND window) : window_(window) {}

    void Status(const char16_t* text) override;
    void Steps(int count, int done) override;
    void FileStarted(const std::u16string& name, FileShown shown) override;
    // One step, as the window counts.
    void FilePlaced(const std::u16string& name, std::uint64_t bytes) override;
    // Sent (SendProgress): no answer within kBytesAnswerTimeoutMs, or a gone
    // window, stops the transfer.
    bool Bytes(std::uint64_t total, std::uint64_t received) override;
    // The window's run downloads one file at a time: never told.
    bool Downloads(const InFlight&) override { return true; }
    void Finished(const RunEnd& end) override;
    // Asks the window to close.
    void Restarting() override;

  private:
    const platform::HWND window_;
};

// A window's runs, one at a time: started, stopped and asked on the window's
// thread only.
class WindowRuns {
  public:
    // Stops a run still held, then starts a new one that reports to the
    // window. A thread that cannot start is told as the run's end: "Can't
    // start the update" with the error flag.
    void StartNew(platform::HWND window);

    // Stops the run held, if any, and waits for its threads. The window
    // answers nothing meanwhile: a transfer's progress report runs into its
    // time limit, or sees the stop first, and the transfer ends.
    void Stop();

    // A run was started and not stopped since (it may have ended by itself).
    [[nodiscard]] bool Held() const { return run_ != nullptr; }

    // The answer for byte progress: from a Stop until the next start, and
    // while the held run is stopping.
    [[nodiscard]] bool StopRequested() const {
        return stopped_ || (run_ != nullptr && run_->StopRequested());
    }

  private:
    bool stopped_ = false;
    std::unique_ptr<WindowObserver> observer_;
    std::unique_ptr<UpdateRun> run_;
};

}  // namespace vl
