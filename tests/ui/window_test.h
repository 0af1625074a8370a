// Running the real windows in the test program, on its virtual display: each
// test gets its own program folder (the working directory and the folder the
// program believes it runs from), its own runtime and settings folders, and
// an update server on loopback when it asks for one.
#pragma once

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "ui/resource.h"
#include "ui/updater_dlg.h"
#include "updater_fixture.h"

namespace vltest {

using namespace std::chrono_literals;

// The modal result when a test's script returned with the window still open
// (a failure of the test), or what a script may end the window with itself.
constexpr int kLeftOpen = -7;

// Handles the window system's events until the condition holds; false when
// the time ran out first.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

// Handles events for the given time.
void PumpFor(std::chrono::milliseconds time);

// Runs the dialog modally; the script runs on the window's thread inside
// the modal loop and may click, type and pump. Returns the modal result.
int RunModal(wxDialog& dialog, const std::function<void()>& script);

// A real click, through the X server, in the middle of the control. True
// when the click reached the window as a command (never for a disabled one).
bool Click(wxWindow* control, std::chrono::milliseconds wait = 5s);

// A real key press and release through the X server. The window gets the
// keyboard focus first, as a window manager would give it.
void PressKey(wxWindow* window, int keyCode);

// One message as a sender thread delivers it: posted, or sent (waiting for
// the answer, with a generous limit) when `sent`. A file message carries its
// text as a handed-over copy; status and final messages the fixed texts.
struct Delivery {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    const char16_t* text = nullptr;
    bool sent = false;
};

// Delivers the messages in order from a thread of their own, as the engine
// does, while the window's thread handles them; returns the answers of the
// sent ones. Afterwards everything the window posted to itself meanwhile has
// been handled as well.
std::vector<platform::LRESULT> Deliver(platform::HWND window,
                                       const std::vector<Delivery>& messages);

class WindowTest : public UpdaterTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The window as the application makes it, with this test's record slot.
    vl::MainWindowLink Link(bool autoMode = false);

    std::uint32_t slot_ = 0;
    bool startMainApp_ = false;

  private:
    std::string previousDir_;
};

// The main window's buttons, and whether its close box is enabled.
struct Buttons {
    std::string updateLabel;
    bool update, abort, verify, start, proxy, close;
    bool operator==(const Buttons&) const = default;
};
void PrintTo(const Buttons& buttons, std::ostream* out);
Buttons ReadButtons(const vl::CUpdaterDlg& dialog);

// The rows of the window's state table; the first button reads "Install"
// while Vellacor.exe is missing.
Buttons ReadyButtons(bool vellacor);
Buttons RunningButtons(bool vellacor);
Buttons EndedWithErrorButtons(bool vellacor);

// Reading the main window.
std::string StatusText(const wxWindow& dialog);
std::string Label(const wxWindow& dialog, int id);
bool Enabled(const wxWindow& dialog, int id);

}  // namespace vltest
