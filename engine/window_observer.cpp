#include "engine/window_observer.h"

#include <cstdint>

#include "runtime/log.h"
#include "transfer/download.h"

namespace vl {

void WindowObserver::Status(const char16_t* text) { PostUpdaterStatus(window_, text); }

void WindowObserver::Steps(int count, int done) { PostUpdaterStep(window_, count, done); }

void WindowObserver::FileStarted(const std::u16string& name, FileShown shown) {
    PostUpdaterFile(window_, name, shown);
}

void WindowObserver::FilePlaced(const std::u16string&, std::uint64_t) {
    PostUpdaterStep(window_, 0, 1);
}

bool WindowObserver::Bytes(std::uint64_t total, std::uint64_t received) {
    return SendProgress(window_, total, received) == 0;
}

void WindowObserver::Finished(const RunEnd& end) {
    PostUpdaterFinished(window_, end.text, end.failed);
}

void WindowObserver::Restarting() {
    platform::PostWindowMessage(window_, platform::kWmClose, 0, 0);
}

void WindowRuns::StartNew(platform::HWND window) {
    Stop();
    stopped_ = false;
    observer_ = std::make_unique<WindowObserver>(window);
    run_ = std::make_unique<UpdateRun>(RunKind::Window, *observer_);
    if (!run_->Start()) {
        run_.reset();
        // The run's end as a run would tell it: the buttons come back.
        WriteLog(u"Can't start the update: no thread could be started");
        PostUpdaterFinished(window, kTextCantStart, true);
    }
}

void WindowRuns::Stop() {
    stopped_ = true;
    if (run_ == nullptr) return;
    run_->Stop();
    run_.reset();
}

}  // namespace vl
