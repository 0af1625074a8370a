#include "engine/update_run.h"

#include <optional>

#include "engine/file_scan.h"
#include "platform/text.h"
#include "transfer/download.h"

namespace vl {

UpdateRun::UpdateRun(RunKind kind, UpdateObserver& observer) : kind_(kind), observer_(observer) {}

UpdateRun::~UpdateRun() { Stop(); }

bool UpdateRun::Start() {
    worker_ = platform::Thread(&WorkerProc, this);
    return worker_.Started();
}

unsigned UpdateRun::WorkerProc(void* argument) {
    auto* run = static_cast<UpdateRun*>(argument);
    std::optional<TransferSession> session;
    // The manifest and the first download worker share one connection.
    if (run->kind_ == RunKind::Unattended) session.emplace();
    run->result_.store(static_cast<int>(run->Run()), std::memory_order_release);
    return 0;
}

void UpdateRun::RequestStop() {
    stop_.store(true, std::memory_order_release);
    queue_.Wake();
}

void UpdateRun::Stop() {
    RequestStop();
    worker_.Join();
}

UpdateResult UpdateRun::Wait() {
    worker_.Join();
    return static_cast<UpdateResult>(result_.load(std::memory_order_acquire));
}

bool UpdateRun::ThreadsHeld() const { return worker_.Started(); }

void UpdateRun::Fail(const char16_t* text, TransferOutcome cause, std::u16string file) {
    if (!StopRequested()) failedUnasked_.store(true, std::memory_order_release);
    if (failing_.exchange(true, std::memory_order_acq_rel)) return;
    {
        const std::lock_guard<std::mutex> hold(failureLock_);
        firstFailure_ = cause;
    }
    observer_.Finished(RunEnd{text, true, std::move(cause), std::move(file)});
}

TransferOutcome UpdateRun::FirstFailure() {
    const std::lock_guard<std::mutex> hold(failureLock_);
    return firstFailure_;
}

void UpdateRun::Fail(const char16_t* text, const std::u16string& why) {
    Fail(text, TransferOutcome{0, 0, 0, platform::ToUtf8(why)});
}

bool UpdateRun::StartScan() {
    scan_ = platform::Thread(&ScanProc, this);
    return scan_.Started();
}

unsigned UpdateRun::ScanProc(void* argument) {
    ScanFiles(*static_cast<UpdateRun*>(argument));
    return 0;
}

UpdateResult UpdateRun::Run() {
    const UpdateResult result = Check();
    // A scan the run no longer needs (it failed, or was stopped) ends with it.
    if (scan_.Started()) {
        if (result != UpdateResult::Completed) RequestStop();
        scan_.Join();
    }
    return result;
}

}  // namespace vl
