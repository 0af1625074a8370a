#include "app/console_run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/update_run.h"
#include "engine/work_queue.h"
#include "platform/console.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"

namespace vl {

namespace {

// Posted by the signal watcher: the console's Abort command.
constexpr platform::UINT kStopCommand = platform::kWmUser + 200;

struct Console {
    bool live = platform::StdoutIsTerminal();
    bool lineOpen = false;  // a live progress line waits for its end
    std::u16string fileName;

    void EndLiveLine() {
        if (lineOpen) std::fputs("\n", stdout);
        lineOpen = false;
    }
    void PrintLine(const std::u16string& text) {
        EndLiveLine();
        std::fputs((platform::ToUtf8(text) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    void ShowBytes(long total, long received) {
        if (!live || total <= 0) return;
        std::fprintf(stdout, "\r  %s (%ld/%ld)", platform::ToUtf8(fileName).c_str(), received,
                     total);
        std::fflush(stdout);
        lineOpen = true;
    }
};

}  // namespace

int RunUnattended() {
    auto queue = std::make_shared<platform::MessageQueue>();
    const platform::HWND window = platform::RegisterMessageTarget(queue);
    platform::StartStopSignalWatcher(
        [window] { platform::PostWindowMessage(window, kStopCommand, 0, 0); });

    Console console;
    AbortRequested.store(false, std::memory_order_release);
    platform::ThreadHandle worker =
        platform::BeginThread(&RunUpdateThread, reinterpret_cast<void*>(window));
    int exitCode = 1;
    bool running = worker != nullptr;
    if (!running) console.PrintLine(u"Can't start the update");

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
                console.fileName = vl::TakeUpdaterFile(m.wParam);
                console.PrintLine(u"  " + console.fileName);
                break;
            case vl::WM_UPDATER_BYTES:
                console.ShowBytes(static_cast<long>(static_cast<std::int32_t>(m.wParam)),
                                  static_cast<long>(static_cast<std::int32_t>(m.lParam)));
                answer = AbortRequested.load(std::memory_order_acquire) ? 1 : 0;
                break;
            case vl::WM_UPDATER_FINISHED: {
                const std::u16string text = vl::ParamText(m.wParam);
                console.PrintLine(text);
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

int WaitForSuccessor(platform::ProcessId successor) {
    platform::StartStopSignalWatcher([successor] { platform::RequestProcessStop(successor); });
    const int code = platform::WaitForProcess(successor);
    platform::StopSignalWatcher();
    return code;
}

}  // namespace vl
