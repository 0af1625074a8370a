/*
 * Decides whether a scheduled run may go on now: 0 lets it, anything else returned here is an exit
 * code. A bad jitter switch is refused first, then a back-off still in force, and only then comes
 * the random wait, which a stop request can cut short.
 */
#include "app/scheduled_start.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/load_control.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"

namespace vl {

namespace {

void SayOnStandardError(const std::u16string& text) {
    platform::WriteErr("Updater.exe: " + platform::ToUtf8(text) + "\n");
    std::fflush(stderr);
}

// A wait that a stop request ends at once.
class StoppableWait {
  public:
    void Stop() {
        const std::lock_guard<std::mutex> hold(lock_);
        // The flag stays set, so a stop that comes before For begins is not lost: For then returns
        // false at once.
        stopped_ = true;
        changed_.notify_all();
    }
    // False when stopped before the time was up.
    bool For(std::chrono::milliseconds time) {
        std::unique_lock<std::mutex> hold(lock_);
        return !changed_.wait_for(hold, time, [this] { return stopped_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

}  // namespace

int HoldOffScheduledRun(const Switches& switches, bool unattended) {
    if (switches.jitterGiven && switches.jitterSeconds < 0) {
        const std::u16string why =
            u"--jitter needs a whole number of seconds, e.g. --jitter=3600 (got \"" +
            switches.jitterText + u"\")";
        // Passed as an argument, not as the format: the text quotes what the user typed, which may
        // hold a %.
        WriteLog(u"%s", why);
        SayOnStandardError(why);
        return 1;
    }
    const BackoffGate gate = ReadBackoff(platform::UnixTimeNow());
    if (gate.wait) {
        WriteLog(u"%s", gate.why);
        SayOnStandardError(gate.why);
        return kExitTryLater;
    }
    // The switch wins over the configured value even at 0, so --jitter=0 skips the wait.
    const std::int64_t asked =
        switches.jitterGiven ? switches.jitterSeconds : ConfiguredJitterSeconds();
    if (asked <= 0) return 0;
    const std::int64_t delay = DrawSeconds(0, CapJitterSeconds(asked));
    StoppableWait wait;
    // Watching before the line is out, which tells a user that Ctrl-C now
    // stops the wait; the unattended run's own watcher takes over after it.
    const bool watching = unattended && platform::StartStopSignalWatcher([&wait] { wait.Stop(); });
    const std::u16string line =
        LogText(u"Waiting %i seconds before checking (jitter)", static_cast<long long>(delay));
    WriteLog(u"%s", line);
    if (unattended) {
        platform::WriteOut(platform::ToUtf8(line) + "\n");
        std::fflush(stdout);
    }
    // Scaled as a double before the cast, so a fractional scale counts: 3 seconds at 0.5 are 1500
    // ms.
    const bool waited = wait.For(std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(delay) * 1000.0 * WaitScale())));
    // Ended before either return, because the watcher's callback refers to the local wait.
    if (watching) platform::StopSignalWatcher();
    if (waited) return 0;
    WriteLog(u"Aborting update");
    std::fputs("Aborting update\n", stdout);
    std::fflush(stdout);
    SayOnStandardError(kTextUserAborted);
    return 1;
}

}  // namespace vl
