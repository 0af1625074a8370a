#include "app/console_run.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "app/console_progress.h"
#include "engine/server_url.h"
#include "engine/update_run.h"
#include "engine/update_observer.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/shown_text.h"
#include "runtime/updater_messages.h"
#include "transfer/proxy_settings.h"
#include "transfer/transfer_failure.h"

namespace vl {

namespace {

// What the console shows: the statuses, one line per file once it is in
// place ("  [k/n] name", k the manifest lines dealt with by then), and on a
// terminal one live line below them for the bytes in flight (one download's
// own, or several at once as one), redrawn in place and cleared before
// anything else is printed, so that no file is listed twice.
struct Console {
    // A terminal that cannot redraw a line gets no live line, as a pipe does.
    platform::LiveLine mode = platform::StdoutLiveLine();
    bool live = mode != platform::LiveLine::None;
    bool lineOpen = false;   // the live line is on the screen
    size_t lineColumns = 0;  // and this wide
    bool several = false;    // it shows downloads at once
    std::u16string fileName;
    int steps = 0;  // manifest lines dealt with
    int stepCount = 0;
    int placed = 0;
    std::uint64_t placedBytes = 0;
    std::chrono::steady_clock::time_point runStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point fileStart;
    // The bytes the line's file had when its rate began; -1: at the next report.
    std::int64_t rateFrom = 0;
    std::int64_t lastTotal = 0;  // the line's last report
    std::int64_t lastReceived = 0;
    InFlight lastFlight;

    // Back to the line's start over what is there. Without erase-to-end,
    // blanks cover what a longer line left.
    void Draw(const std::string& text) {
        const size_t columns = TextColumns(text);
        if (mode == platform::LiveLine::Controls) {
            platform::WriteOut("\r" + text + "\x1b[K");
        } else {
            platform::WriteOut("\r" + text +
                               std::string(lineColumns > columns ? lineColumns - columns : 0, ' '));
        }
        std::fflush(stdout);
        lineOpen = true;
        lineColumns = columns;
    }
    void EndLiveLine() {
        if (lineOpen) {
            platform::WriteOut(mode == platform::LiveLine::Controls
                                   ? std::string("\r\x1b[K")
                                   : "\r" + std::string(lineColumns, ' ') + "\r");
        }
        lineOpen = false;
        lineColumns = 0;
    }
    void PrintLine(const std::u16string& text) {
        EndLiveLine();
        platform::WriteOut(platform::ToUtf8(EscapeControlCharacters(text)) + "\n");
        std::fflush(stdout);
    }
    // Failures go to standard error.
    void PrintFailure(const RunEnd& end) {
        EndLiveLine();
        std::fflush(stdout);
        PrintRunFailure(end);
    }
    // The live line follows this file's download from now on.
    void TakeFile(std::u16string name, vl::FileShown shown) {
        if (!live || shown == vl::kFileNotShown) return;
        several = false;
        fileName = std::move(name);
        fileStart = std::chrono::steady_clock::now();
        // A download the line takes up half-way: its rate counts from its next report.
        rateFrom = shown == vl::kFileShownAgain ? -1 : 0;
        lastTotal = 0;
        lastReceived = 0;
        ShowBytes(0, 0);
    }
    // A file is in place: its line, above the live one, which is drawn again.
    void ListPlaced(const std::u16string& name, std::uint64_t bytes) {
        ++placed;
        ++steps;  // the file's own step, counted here so its line shows it
        placedBytes += bytes;
        // The live line comes back for downloads still running; the file
        // just placed is done with it.
        const bool redraw = lineOpen && (several || name != fileName);
        EndLiveLine();
        const FileProgress progress{steps, stepCount, 0, 0, 0.0};
        platform::WriteOut(FormatProgressLine(platform::ToUtf8(EscapeControlCharacters(name)),
                                              progress, live ? platform::TerminalColumns() : 0) +
                           "\n");
        if (!redraw) {
            std::fflush(stdout);
        } else if (several) {
            ShowFlight(lastFlight);
        } else {
            ShowBytes(lastTotal, lastReceived);
        }
    }
    void PrintSummary() {
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - runStart;
        PrintLine(platform::FromUtf8(FormatSummary(placed, placedBytes, spent.count())));
    }
    void ShowBytes(std::int64_t total, std::int64_t received) {
        if (!live) return;
        const auto now = std::chrono::steady_clock::now();
        if (rateFrom < 0 && (total != 0 || received != 0)) {
            rateFrom = received;
            fileStart = now;
        }
        lastTotal = total;
        lastReceived = received;
        const std::chrono::duration<double> spent = now - fileStart;
        const std::int64_t counted = rateFrom < 0 ? 0 : received - rateFrom;
        const FileProgress progress{steps + 1, stepCount, total, received, spent.count(), counted};
        // Cut to the terminal's width now, which may have changed: a line that
        // wraps leaves a row behind at every redraw.
        Draw(FormatProgressLine(platform::ToUtf8(EscapeControlCharacters(fileName)), progress,
                                platform::TerminalColumns()));
    }
    // Several downloads at once: their sums, and the rate of what arrived
    // since the line took them up.
    void ShowFlight(const InFlight& flight) {
        if (!live) return;
        const auto now = std::chrono::steady_clock::now();
        if (!several) {
            several = true;
            fileStart = now;
            rateFrom = static_cast<std::int64_t>(flight.arrived);
        }
        lastFlight = flight;
        const std::chrono::duration<double> spent = now - fileStart;
        const FlightProgress progress{steps + 1,
                                      stepCount,
                                      flight.running,
                                      static_cast<std::int64_t>(flight.total),
                                      static_cast<std::int64_t>(flight.received),
                                      spent.count(),
                                      static_cast<std::int64_t>(flight.arrived) - rateFrom};
        Draw(FormatFlightLine(progress, platform::TerminalColumns()));
    }
};

// The run's reports, printed as they come from the run's threads; the main
// thread waits here for the run's end or a stop request.
class ConsoleObserver final : public UpdateObserver {
  public:
    enum class Wake { Ended, Restarting, StopAsked };

    void Status(const char16_t* text) override {
        const std::lock_guard<std::mutex> hold(lock_);
        console_.PrintLine(text);
    }
    void Steps(int count, int done) override {
        const std::lock_guard<std::mutex> hold(lock_);
        if (count != 0) console_.stepCount = count;
        console_.steps += done;
    }
    void FileStarted(const std::u16string& name, FileShown shown) override {
        const std::lock_guard<std::mutex> hold(lock_);
        console_.TakeFile(ShownPath(name), shown);
    }
    void FilePlaced(const std::u16string& name, std::uint64_t bytes) override {
        const std::lock_guard<std::mutex> hold(lock_);
        console_.ListPlaced(ShownPath(name), bytes);
    }
    // Once the run has ended or is being stopped, its transfers stop too.
    bool Bytes(std::uint64_t total, std::uint64_t received) override {
        const std::lock_guard<std::mutex> hold(lock_);
        if (ended_ || restarting_ || stopAsked_) return false;
        console_.ShowBytes(static_cast<std::int64_t>(total), static_cast<std::int64_t>(received));
        return true;
    }
    bool Downloads(const InFlight& flight) override {
        const std::lock_guard<std::mutex> hold(lock_);
        if (ended_ || restarting_ || stopAsked_) return false;
        console_.ShowFlight(flight);
        return true;
    }
    void Finished(const RunEnd& end) override {
        const std::lock_guard<std::mutex> hold(lock_);
        // After Ctrl-C, what the stop cut is no failure to show: the abort
        // has the last word.
        if (stopAsked_) return;
        if (end.failed) {
            console_.PrintFailure(end);
        } else {
            console_.PrintLine(end.text);
        }
        if (!ended_) {
            ended_ = true;
            exitCode_ = end.failed ? 1 : end.text == std::u16string_view(kTextNoUpdates) ? 3 : 0;
        }
        changed_.notify_all();
    }
    void Restarting() override {
        const std::lock_guard<std::mutex> hold(lock_);
        // The updater replaced itself; its successor finishes the update.
        console_.PrintLine(u"Restarting the new updater...");
        restarting_ = true;
        changed_.notify_all();
    }

    // From the signal watcher's thread.
    void AskStop() {
        const std::lock_guard<std::mutex> hold(lock_);
        stopAsked_ = true;
        changed_.notify_all();
    }

    Wake WaitForEnd() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return ended_ || restarting_ || stopAsked_; });
        if (ended_) return Wake::Ended;
        return restarting_ ? Wake::Restarting : Wake::StopAsked;
    }

    // Once the run's threads have ended.
    void PrintFailure(const char16_t* text) {
        const std::lock_guard<std::mutex> hold(lock_);
        console_.PrintFailure(RunEnd{text, true, {}, {}});
    }
    void PrintSummary() {
        const std::lock_guard<std::mutex> hold(lock_);
        console_.PrintSummary();
    }
    void PrintStatus(const char16_t* text) {
        const std::lock_guard<std::mutex> hold(lock_);
        console_.PrintLine(text);
    }
    void EndLiveLine() {
        const std::lock_guard<std::mutex> hold(lock_);
        console_.EndLiveLine();
    }
    int ExitCode() {
        const std::lock_guard<std::mutex> hold(lock_);
        return exitCode_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    Console console_;
    bool ended_ = false;
    bool restarting_ = false;
    bool stopAsked_ = false;
    int exitCode_ = 1;
};

}  // namespace

std::u16string ShownPath(const std::u16string& relativePath) {
    // The platform's separator, as its users type paths.
    const std::u16string joined = platform::JoinPath(u".", relativePath);
    return joined.size() > 2 ? joined.substr(2) : relativePath;
}

void PrintRunFailure(const RunEnd& end) {
    std::u16string line = u"Updater.exe: " + std::u16string(end.text);
    if (!end.file.empty()) line += u" " + ShownPath(end.file);
    if (!end.cause.words.empty()) line += u": " + platform::FromUtf8(end.cause.words);
    platform::WriteErr(platform::ToUtf8(EscapeControlCharacters(line)) + "\n");
}

void CheckObserver::Finished(const RunEnd& end) {
    if (end.failed) PrintRunFailure(end);
}

int RunUnattended() {
    ConsoleObserver observer;
    // Without the watcher Ctrl-C could not stop the run cleanly: no run then.
    if (!platform::StartStopSignalWatcher([&observer] { observer.AskStop(); })) {
        WriteLog(u"Can't start the update: no thread could be started");
        observer.PrintFailure(kTextCantStart);
        return 1;
    }
    int exitCode = 1;
    const std::string channel = ConfiguredChannel();
    if (!channel.empty()) {
        observer.PrintStatus(
            (u"Following the " + platform::FromUtf8(channel) + u" channel").c_str());
    }
    {
        // Nobody can change them from a window meanwhile: read once, not per file.
        const ProxySettingsHeld proxy;
        UpdateRun run(RunKind::Unattended, observer);
        if (!run.Start()) {
            WriteLog(u"Can't start the update: no thread could be started");
            observer.PrintFailure(kTextCantStart);
        } else {
            switch (observer.WaitForEnd()) {
                case ConsoleObserver::Wake::Ended:
                    exitCode = observer.ExitCode();
                    if (exitCode == 0) observer.PrintSummary();
                    break;
                case ConsoleObserver::Wake::Restarting:
                    break;
                case ConsoleObserver::Wake::StopAsked:
                    WriteLog(u"Aborting update");
                    observer.PrintStatus(u"Aborting update");
                    run.Stop();
                    observer.PrintFailure(kTextUserAborted);
                    break;
            }
        }
        // Nothing of the run outlives it: a failed run's scan, other
        // workers' transfers.
        run.Stop();
    }
    platform::StopSignalWatcher();
    observer.EndLiveLine();
    return exitCode;
}

int WaitForSuccessor(platform::ProcessId successor, std::u16string_view appName) {
    // Without a watcher Ctrl-C ends this process alone; the successor goes on
    // and the update is not lost.
    const bool watching =
        platform::StartStopSignalWatcher([successor] { platform::RequestProcessStop(successor); });
    const platform::ProcessEnd end = platform::WaitForProcessEnd(successor);
    if (watching) platform::StopSignalWatcher();
    std::string why;
    const int code = SuccessorExitCode(end, &why);
    if (why.empty()) return code;
    // A successor killed mid-download leaves its live line open.
    if (platform::StdoutIsTerminal()) platform::WriteOut("\n");
    std::fflush(stdout);
    platform::WriteErr("Updater.exe: the new updater ended abnormally (" + why +
                       "); the update may be incomplete\n");
    ContinueLog(appName);
    WriteLog(u"The new updater ended abnormally (%s)", platform::FromUtf8(why));
    CloseLog();
    return code;
}

int SuccessorExitCode(const platform::ProcessEnd& end, std::string* why) {
    char text[48] = "waiting for it failed";
    switch (end.kind) {
        case platform::ProcessEnd::Kind::Exited:
            if (end.code == 0 || end.code == 1 || end.code == 3 || end.code == 4) return end.code;
            // Windows ends a crashed process with its status, e.g. 0xC0000005.
            if (end.code >= 0 && end.code <= 255) {
                std::snprintf(text, sizeof text, "exit code %d", end.code);
            } else {
                std::snprintf(text, sizeof text, "exit code 0x%08X",
                              static_cast<unsigned>(end.code));
            }
            break;
        case platform::ProcessEnd::Kind::Signaled:
            std::snprintf(text, sizeof text, "killed by signal %d", end.code);
            break;
        case platform::ProcessEnd::Kind::WaitFailed:
            break;
    }
    *why = text;
    return 1;
}

}  // namespace vl
