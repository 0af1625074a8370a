#include "app/console_run.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/console_progress.h"
#include "engine/update_run.h"
#include "engine/work_queue.h"
#include "platform/console.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/shown_text.h"
#include "runtime/updater_messages.h"

namespace vl {

namespace {

// Posted by the signal watcher: the console's Abort command.
constexpr platform::UINT kStopCommand = platform::kWmUser + 200;

struct Console {
    // A terminal that cannot redraw a line gets one line per file, as a pipe does.
    bool live = platform::StdoutIsTerminal() && platform::StdoutTakesControls();
    bool lineOpen = false;  // a live progress line waits for its end
    std::u16string fileName;
    int steps = 0;  // manifest lines dealt with
    int stepCount = 0;
    std::chrono::steady_clock::time_point fileStart;
    long rateFrom = 0;  // the bytes the line's file had when its rate began; -1: at the next report
    long lastTotal = 0;  // the line's last report
    long lastReceived = 0;

    void EndLiveLine() {
        if (lineOpen) std::fputs("\n", stdout);
        lineOpen = false;
    }
    void PrintLine(const std::u16string& text) {
        EndLiveLine();
        std::fputs((platform::ToUtf8(EscapeControlCharacters(text)) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    // Failures go to standard error.
    void PrintFailure(const std::u16string& text) {
        EndLiveLine();
        std::fflush(stdout);
        // TODO(run): words come with the run's end
        const std::string line = "Updater.exe: " + platform::ToUtf8(text);
        std::fputs((line + "\n").c_str(), stderr);
    }
    void TakeFile(std::u16string name, vl::FileShown shown) {
        // Piped output stays one line per file.
        if (!live) {
            if (shown != vl::kFileShownAgain) PrintLine(u"  " + name);
            return;
        }
        if (shown == vl::kFileNotShown) return ListFile(name);
        EndLiveLine();
        fileName = std::move(name);
        fileStart = std::chrono::steady_clock::now();
        // A download the line takes up half-way: its rate counts from its next report.
        rateFrom = shown == vl::kFileShownAgain ? -1 : 0;
        lastTotal = 0;
        lastReceived = 0;
        ShowBytes(0, 0);
    }
    // A download that starts while the line shows another: a line of its own
    // above the live one, which is drawn again below it.
    void ListFile(const std::u16string& name) {
        const FileProgress progress{steps + 1, stepCount, 0, 0, 0.0};
        std::fprintf(stdout, "%s%s\n", lineOpen ? "\r\x1b[K" : "",
                     FormatProgressLine(platform::ToUtf8(EscapeControlCharacters(name)), progress,
                                        platform::TerminalColumns())
                         .c_str());
        if (lineOpen) {
            ShowBytes(lastTotal, lastReceived);
        } else {
            std::fflush(stdout);
        }
    }
    void ShowBytes(long total, long received) {
        if (!live) return;
        const auto now = std::chrono::steady_clock::now();
        if (rateFrom < 0 && (total != 0 || received != 0)) {
            rateFrom = received;
            fileStart = now;
        }
        lastTotal = total;
        lastReceived = received;
        const std::chrono::duration<double> spent = now - fileStart;
        const long counted = rateFrom < 0 ? 0 : received - rateFrom;
        const FileProgress progress{steps + 1, stepCount, total, received, spent.count(), counted};
        // Back to the line's start, and clear what a longer line left.
        // Cut to the terminal's width now, which may have changed: a line that
        // wraps leaves a row behind at every redraw.
        std::fprintf(stdout, "\r%s\x1b[K",
                     FormatProgressLine(platform::ToUtf8(EscapeControlCharacters(fileName)),
                                        progress, platform::TerminalColumns())
                         .c_str());
        std::fflush(stdout);
        lineOpen = true;
    }
};

}  // namespace

int RunUnattended() {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    // Without the watcher Ctrl-C could not stop the run cleanly: no run then.
    // Without a target the run would take itself for a silent check.
    const bool watching = window != 0 && platform::StartStopSignalWatcher([window] {
                              platform::PostWindowMessage(window, kStopCommand, 0, 0);
                          });

    Console console;
    AbortRequested.store(false, std::memory_order_release);
    platform::ThreadHandle worker =
        watching
            ? platform::BeginThread(&RunUnattendedUpdateThread, reinterpret_cast<void*>(window))
            : nullptr;
    int exitCode = 1;
    bool running = worker != nullptr;
    if (!running) {
        WriteLog(u"Can't start the update: no thread could be started");
        console.PrintFailure(vl::kTextCantStart);
    }

    bool aborting = false;
    while (running) {
        platform::Message m;
        if (!queue->Get(&m, -1)) break;
        platform::LRESULT answer = 1;
        switch (m.message) {
            case vl::WM_UPDATER_STATUS:
                console.PrintLine(vl::ParamText(m.wParam));
                break;
            case vl::WM_UPDATER_FILE:
                console.TakeFile(vl::TakeUpdaterFile(m.wParam),
                                 static_cast<vl::FileShown>(m.lParam));
                break;
            case vl::WM_UPDATER_STEP:
                if (m.wParam != 0) console.stepCount = static_cast<int>(m.wParam);
                console.steps += static_cast<int>(m.lParam);
                break;
            case vl::WM_UPDATER_BYTES:
                console.ShowBytes(static_cast<long>(static_cast<std::int32_t>(m.wParam)),
                                  static_cast<long>(static_cast<std::int32_t>(m.lParam)));
                answer = AbortRequested.load(std::memory_order_acquire) ? 1 : 0;
                break;
            case vl::WM_UPDATER_FINISHED: {
                const std::u16string text = vl::ParamText(m.wParam);
                if (m.lParam != 0) {
                    console.PrintFailure(text);
                } else {
                    console.PrintLine(text);
                }
                // After Ctrl-C the worker's own failure comes first; the abort has the last word.
                if (aborting && text != vl::kTextUserAborted) break;
                if (m.lParam != 0) {
                    exitCode = 1;
                } else {
                    exitCode = text == vl::kTextNoUpdates ? 3 : 0;
                }
                running = false;
                break;
            }
            case platform::kWmClose:
                // The updater replaced itself; its successor finishes the update.
                console.PrintLine(u"Restarting the new updater...");
                exitCode = 1;
                running = false;
                break;
            case kStopCommand:
                if (aborting) break;
                aborting = true;
                WriteLog(u"Aborting update");
                StopUpdateThreads(&worker);
                vl::PostUpdaterFinished(window, vl::kTextUserAborted, true);
                break;
            default:
                break;
        }
        platform::ReplyMessage(m, answer);
    }
    // A failed run may leave its scan going; nothing may outlive the run.
    StopUpdateThreads(&worker);
    platform::StopSignalWatcher();
    platform::UnregisterMessageTarget(window);
    queue->Close();
    console.EndLiveLine();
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
    if (platform::StdoutIsTerminal()) std::fputs("\n", stdout);
    std::fflush(stdout);
    std::fputs(("Updater.exe: the new updater ended abnormally (" + why +
                "); the update may be incomplete\n")
                   .c_str(),
               stderr);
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
