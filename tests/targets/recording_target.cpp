#include "recording_target.h"

#include "runtime/updater_messages.h"

namespace vltest {

RecordingTarget::RecordingTarget() : queue_(std::make_shared<platform::MessageQueue>()) {
    window_ = platform::RegisterMessageTarget(queue_);
    thread_ = std::thread([this] { Loop(); });
}

RecordingTarget::~RecordingTarget() {
    Close();
    thread_.join();
}

void RecordingTarget::Close() {
    platform::UnregisterMessageTarget(window_);
    queue_->Close();
}

namespace {
constexpr platform::UINT kSyncMessage = platform::kWmUser + 999;
}  // namespace

void RecordingTarget::Sync() {
    // The queue keeps order, so the answer to this comes after all before it.
    platform::LRESULT result = 0;
    platform::SendWindowMessageTimeout(window_, kSyncMessage, 0, 0, platform::kSmtoNormal, 10000,
                                       &result);
}

void RecordingTarget::AnswerBytes(platform::LRESULT answer, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytesAnswer_ = answer;
    bytesDelay_ = delay;
}

void RecordingTarget::Loop() {
    platform::Message m;
    while (queue_->Get(&m, -1)) {
        Recorded r{m.message, m.wParam, m.lParam, {}};
        platform::LRESULT answer = 1;
        switch (m.message) {
            case vl::WM_UPDATER_STATUS:
            case vl::WM_UPDATER_FINISHED:
                r.text = vl::ParamText(m.wParam);
                break;
            case vl::WM_UPDATER_FILE:
                r.text = vl::TakeUpdaterFile(m.wParam);
                r.wParam = 0;
                break;
            case vl::WM_UPDATER_BYTES: {
                std::chrono::milliseconds delay;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    answer = bytesAnswer_;
                    delay = bytesDelay_;
                }
                if (delay.count() > 0) std::this_thread::sleep_for(delay);
                break;
            }
            default:
                break;
        }
        platform::ReplyMessage(m, answer);
        if (m.message == kSyncMessage) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(std::move(r));
        }
        arrived_.notify_all();
    }
}

std::vector<Recorded> RecordingTarget::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

bool RecordingTarget::WaitFor(platform::UINT message, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] {
        for (const Recorded& r : messages_) {
            if (r.message == message) return true;
        }
        return false;
    });
}

std::vector<std::u16string> RecordingTarget::Texts(platform::UINT message) const {
    std::vector<std::u16string> texts;
    for (const Recorded& r : Messages()) {
        if (r.message == message) texts.push_back(r.text);
    }
    return texts;
}

int RecordingTarget::StepsDone() const {
    int done = 0;
    for (const Recorded& r : Messages()) {
        if (r.message != vl::WM_UPDATER_STEP) continue;
        done = r.wParam != 0 ? 0 : done + 1;
    }
    return done;
}

int RecordingTarget::StepsTotal() const {
    int total = 0;
    for (const Recorded& r : Messages()) {
        if (r.message == vl::WM_UPDATER_STEP && r.wParam != 0) {
            total = static_cast<int>(r.wParam);
        }
    }
    return total;
}

}  // namespace vltest
