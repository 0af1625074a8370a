// What the benchmark programs share: a wall clock, the peak resident set and
// a window that answers every message at once.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/messages.h"
#include "runtime/updater_messages.h"

namespace vlbench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Takes every message on a thread of its own and answers 0 (go on).
class EagerWindow {
  public:
    EagerWindow() : queue_(std::make_shared<platform::MessageQueue>()) {
        window_ = platform::RegisterMessageTarget(queue_);
        thread_ = std::thread([this] {
            platform::Message m;
            while (queue_->Get(&m, -1)) {
                if (m.message == vl::WM_UPDATER_FILE) vl::TakeUpdaterFile(m.wParam);
                if (m.message == vl::WM_UPDATER_STEP && m.wParam == 0) ++steps_;
                if (m.message == vl::WM_UPDATER_BYTES) ++sends_;
                platform::ReplyMessage(m, 0);
            }
        });
    }
    ~EagerWindow() {
        platform::UnregisterMessageTarget(window_);
        queue_->Close();
        thread_.join();
    }
    platform::HWND hwnd() const { return window_; }
    long steps() const { return steps_; }
    long sends() const { return sends_; }

  private:
    std::shared_ptr<platform::MessageQueue> queue_;
    platform::HWND window_ = 0;
    std::thread thread_;
    std::atomic<long> steps_{0};
    std::atomic<long> sends_{0};
};

}  // namespace vlbench
