/*
 * Drives a real dialog from inside its own modal loop. RunModal queues the test's script,
 * ShowModal starts the loop that runs it, and the script clicks, types and waits. Waiting goes
 * through PumpUntil, which keeps handling events, because a blocked window thread could never
 * bring about what is waited for. Deliver sends from a second thread for the same reason, while
 * the caller pumps. The fixture moves the process into the test's program folder before a window
 * is made and back afterwards.
 */
#include "window_test.h"

#include <unistd.h>
#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <atomic>
#include <climits>
#include <thread>

#include "engine/work_queue.h"
#include "platform/thread.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/updater_messages.h"

namespace vltest {

namespace {

// A message nobody handles: its answer tells that everything before it was.
constexpr platform::UINT kFlushMessage = platform::kWmUser + 0x3FF;
// Limits each single send, so a window that stops answering delays the sender thread instead of
// blocking it for good.
constexpr unsigned kTestSendLimitMs = 10000;

// Bound to the top-level window, which button commands reach by propagating up from the control;
// the id picks out the one that was clicked.
class ClickWatcher : public wxEvtHandler {
  public:
    explicit ClickWatcher(int id) : id_(id) {}
    void OnButton(wxCommandEvent& event) {
        if (event.GetId() == id_) clicked = true;
        // Handlers bound at run time are tried before the event table, so without Skip the
        // dialog's own handler would not see the click.
        event.Skip();
    }
    bool clicked = false;

  private:
    int id_;
};

}  // namespace

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the clock, so a condition that holds at the deadline still counts and a
        // zero timeout gets one look.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        wxYield();
        std::this_thread::sleep_for(2ms);
    }
}

void PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

int RunModal(wxDialog& dialog, const std::function<void()>& script) {
    // Queued before ShowModal blocks, so the script runs once the modal loop handles pending
    // calls. The captured references stay good while this function waits in ShowModal.
    wxTheApp->CallAfter([&dialog, &script] {
        script();
        // Also reached when an ASSERT cuts the script short; without EndModal here, ShowModal
        // would not return.
        if (dialog.IsModal()) {
            ADD_FAILURE() << "the test left the window open";
            dialog.EndModal(kLeftOpen);
        }
    });
    return dialog.ShowModal();
}

bool Click(wxWindow* control, std::chrono::milliseconds wait) {
    wxWindow* top = wxGetTopLevelParent(control);
    ClickWatcher watcher(control->GetId());
    top->Bind(wxEVT_BUTTON, &ClickWatcher::OnButton, &watcher);
    const wxRect rect = control->GetScreenRect();
    wxUIActionSimulator simulator;
    simulator.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
    // Lets the window handle the pointer's arrival before the button goes down.
    PumpFor(30ms);
    simulator.MouseClick();
    const bool clicked = PumpUntil([&] { return watcher.clicked; }, wait);
    // The watcher lives on this stack frame, so it must be unbound before returning, clicked or
    // not.
    top->Unbind(wxEVT_BUTTON, &ClickWatcher::OnButton, &watcher);
    return clicked;
}

void PressKey(wxWindow* window, int keyCode) {
    wxGetTopLevelParent(window)->Raise();
    PumpFor(50ms);
    wxUIActionSimulator simulator;
    // Returns without waiting for any effect, unlike Click; the caller has to pump until the
    // effect shows.
    simulator.Char(keyCode);
}

std::vector<platform::LRESULT> Deliver(platform::HWND window,
                                       const std::vector<Delivery>& messages) {
    // Filled by the sender thread and read only after join, so it needs no lock.
    std::vector<platform::LRESULT> answers;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (const Delivery& m : messages) {
            if (m.sent) {
                platform::LRESULT answer = -1;
                if (!platform::SendWindowMessageTimeout(window, m.message, m.wParam, m.lParam,
                                                        platform::kSmtoNormal, kTestSendLimitMs,
                                                        &answer)) {
                    // A failed or timed-out send still adds an entry, which keeps answers in step
                    // with the sent messages. For posted, sent, sent, answers[0] belongs to the
                    // second message.
                    answer = -1;
                }
                answers.push_back(answer);
            } else if (m.message == vl::WM_UPDATER_FILE && m.text != nullptr) {
                // The sender's own copy goes at once; the window keeps its own.
                const std::u16string name = m.text;
                vl::PostUpdaterFile(window, name);
            } else {
                const platform::WPARAM wParam =
                    m.text != nullptr ? vl::TextParam(m.text) : m.wParam;
                platform::PostWindowMessage(window, m.message, wParam, m.lParam);
            }
        }
        // Twice: the first answer may come before what the window posted to
        // itself while handling the messages.
        for (int i = 0; i < 2; ++i) {
            platform::SendWindowMessageTimeout(window, kFlushMessage, 0, 0, platform::kSmtoNormal,
                                               kTestSendLimitMs, nullptr);
        }
        done = true;
    });
    // Pumping here is what lets the sends be answered. After a timeout the thread must still be
    // joined, since destroying a joinable std::thread ends the process.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 60s));
    sender.join();
    return answers;
}

void WindowTest::SetUp() {
    UpdaterTest::SetUp();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previousDir_ = cwd;
    // Relative paths now resolve in the test's program folder; the old directory had to be saved
    // first.
    ASSERT_EQ(chdir(prog_.path().c_str()), 0);
    setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    platform::OverrideModulePath(platform::FromUtf8(prog_.Path("Updater.exe")));
}

void WindowTest::TearDown() {
    // Whatever ended the window, the engine's threads ended with it.
    EXPECT_EQ(platform::ThreadHandlesHeld(), 0);
    ASSERT_EQ(chdir(previousDir_.c_str()), 0);
}

vl::MainWindowLink WindowTest::Link(bool autoMode) {
    // The link holds pointers into the fixture, so windows made in one test share slot_ and
    // startMainApp_.
    return vl::MainWindowLink{&slot_, autoMode, &startMainApp_};
}

void PrintTo(const Buttons& b, std::ostream* out) {
    *out << "{\"" << b.updateLabel << "\" update " << b.update << " abort " << b.abort << " verify "
         << b.verify << " start " << b.start << " proxy " << b.proxy << " close " << b.close << "}";
}

Buttons ReadButtons(const vl::CUpdaterDlg& d) {
    return {Label(d, vl::IDC_UPDATE),   Enabled(d, vl::IDC_UPDATE), Enabled(d, vl::IDC_ABORT),
            Enabled(d, vl::IDC_VERIFY), Enabled(d, vl::IDC_START),  Enabled(d, vl::IDC_SETUP_PROXY),
            d.IsCloseEnabled()};
}

static const char* UpdateLabel(bool vellacor) { return vellacor ? "Update" : "Install"; }

Buttons ReadyButtons(bool vellacor) {
    // The values follow the field order of Buttons: update, abort, verify, start, proxy, close.
    // ReadyButtons(false) is "Install" with only update, proxy and close enabled.
    return {UpdateLabel(vellacor), true, false, vellacor, vellacor, true, true};
}
Buttons RunningButtons(bool vellacor) {
    return {UpdateLabel(vellacor), false, true, false, false, false, false};
}
Buttons EndedWithErrorButtons(bool vellacor) {
    // Differs from the ready row in verify and start, which stay off even when Vellacor.exe is
    // there.
    return {UpdateLabel(vellacor), true, false, false, false, true, true};
}

std::string StatusText(const wxWindow& dialog) { return Label(dialog, vl::IDC_STATUS); }

std::string Label(const wxWindow& dialog, int id) {
    const wxWindow* control = dialog.FindWindow(id);
    return control == nullptr ? "<none>" : control->GetLabel().utf8_string();
}

bool Enabled(const wxWindow& dialog, int id) {
    const wxWindow* control = dialog.FindWindow(id);
    return control != nullptr && control->IsEnabled();
}

}  // namespace vltest
