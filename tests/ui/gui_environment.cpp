/*
 * Gives a test program an X display of its own, and on request a session bus, then starts the
 * window system there before gtest runs the first test. A static initializer registers the
 * environment, so no main function has to mention it. SetUp hands over what it learns through
 * environment variables, which the toolkit reads while starting, so they must be set before
 * StartWindowSystem. TearDown stops the window system while its display still runs.
 */
#include "gui_environment.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "process_runner.h"
#include "ui/window_system.h"

namespace vltest {

namespace {

std::string g_display;

// A local static is ready at first use, so a static initializer in another translation unit can
// set it whatever the order of initialization.
bool& AccessibilityBusWanted() {
    static bool wanted = false;
    return wanted;
}

// Adds a non-fatal failure: the running test is marked failed and goes on, where the toolkit's own
// handler could open a dialog and wait.
void FailOnToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
    ADD_FAILURE() << "toolkit assertion in " << func.utf8_string() << " (" << file.utf8_string()
                  << ":" << line << "): " << cond.utf8_string() << " " << msg.utf8_string();
}

class GuiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        RunOptions options;
        // -displayfd: Xvfb chooses a free number and tells it on stdout.
        options.argv = {"Xvfb", "-displayfd",  "1",         "-screen",
                        "0",    "1024x768x24", "-nolisten", "tcp"};
        xvfb_.emplace(Spawn(options));
        ASSERT_TRUE(xvfb_->startError().empty()) << "Xvfb: " << xvfb_->startError();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string out;
        // Waits for the newline, not just for some digits: with "99\n" still arriving, a lone "9"
        // would name another display.
        while (std::chrono::steady_clock::now() < end) {
            out = xvfb_->Stdout();
            if (out.find('\n') != std::string::npos) break;
            ASSERT_TRUE(xvfb_->Running()) << "Xvfb ended: " << xvfb_->Stderr();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(out.find('\n'), std::string::npos) << "Xvfb did not start: " << xvfb_->Stderr();
        g_display = ":" + out.substr(0, out.find('\n'));
        setenv("DISPLAY", g_display.c_str(), 1);
        // No settings daemon on a test display, and no accessibility bus
        // unless the program reads its windows over one.
        if (AccessibilityBusWanted()) {
            // A failed ASSERT in the helper returns from the helper alone; this wrapper makes
            // SetUp stop as well.
            ASSERT_NO_FATAL_FAILURE(StartSessionBus());
        } else {
            setenv("NO_AT_BRIDGE", "1", 1);
        }
        setenv("GSETTINGS_BACKEND", "memory", 1);
        ASSERT_TRUE(vl::StartWindowSystem()) << "the window system did not start on " << g_display;
        // Stays false after a failed start, so TearDown does not stop a window system that never
        // ran.
        started_ = true;
        wxSetAssertHandler(&FailOnToolkitAssert);
    }

    void TearDown() override {
        if (started_) vl::StopWindowSystem();
        started_ = false;
        if (xvfb_) xvfb_->Stop();
        xvfb_.reset();
        // Its process group holds the buses it started.
        if (bus_) bus_->Stop();
        bus_.reset();
    }

  private:
    // After DISPLAY is set: what the bus starts on demand sees the display.
    void StartSessionBus() {
        RunOptions options;
        options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
        bus_.emplace(Spawn(options));
        ASSERT_TRUE(bus_->startError().empty()) << "dbus-daemon: " << bus_->startError();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string out;
        while (std::chrono::steady_clock::now() < end) {
            out = bus_->Stdout();
            if (out.find('\n') != std::string::npos) break;
            ASSERT_TRUE(bus_->Running()) << "dbus-daemon ended: " << bus_->Stderr();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(out.find('\n'), std::string::npos) << "no session bus: " << bus_->Stderr();
        setenv("DBUS_SESSION_BUS_ADDRESS", out.substr(0, out.find('\n')).c_str(), 1);
        // An inherited value would keep the bridge off in spite of the bus.
        unsetenv("NO_AT_BRIDGE");
    }

    std::optional<SpawnedProcess> xvfb_;
    std::optional<SpawnedProcess> bus_;
    bool started_ = false;
};

[[maybe_unused]] ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

const std::string& TestDisplay() { return g_display; }

// Returns true so that it can initialize a static variable; a call after SetUp comes too late to
// have an effect.
bool UseAccessibilityBus() {
    AccessibilityBusWanted() = true;
    return true;
}

}  // namespace vltest
