// A message target on a thread of its own that records what the engine
// posts and sends, as the window would receive it, and answers the byte
// progress the way a test tells it to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace vltest {

struct Recorded {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    std::u16string text;  // status, final and file texts
};

class RecordingTarget {
  public:
    RecordingTarget();
    ~RecordingTarget();
    RecordingTarget(const RecordingTarget&) = delete;
    RecordingTarget& operator=(const RecordingTarget&) = delete;

    platform::HWND hwnd() const { return window_; }

    // The answer to WM_UPDATER_BYTES (0 go on, 1 stop), given after a delay.
    void AnswerBytes(platform::LRESULT answer, std::chrono::milliseconds delay = {});

    std::vector<Recorded> Messages() const;
    // Waits until a message of this number arrived; false on time-out.
    bool WaitFor(platform::UINT message, std::chrono::milliseconds timeout);

    // Returns once every message posted before the call has been recorded.
    void Sync();

    // Stops taking messages: posts fail from now on.
    void Close();

    // The texts of the messages of one number, in order.
    std::vector<std::u16string> Texts(platform::UINT message) const;
    // Steps counted the way the window counts them: (N, 0) sets, (0, x) adds one.
    int StepsDone() const;
    int StepsTotal() const;

  private:
    void Loop();

    std::shared_ptr<platform::MessageQueue> queue_;
    platform::HWND window_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Recorded> messages_;
    platform::LRESULT bytesAnswer_ = 0;
    std::chrono::milliseconds bytesDelay_{0};
    std::thread thread_;
};

}  // namespace vltest
