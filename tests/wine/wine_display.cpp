#include "wine_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "process_runner.h"
#include "wine_runner.h"

namespace vltest {

namespace {

std::string g_display;

bool Installed(const char* program) {
    return ::access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

// Until the prefix's Wine session has ended: its desktop process stays on
// the display it first drew on, so each display needs a session of its own.
void WaitForWineSession() {
    Run({.argv = {"sh", "-c", "WINEPREFIX=\"$0\" exec wineserver -w",
                  WindowsBuildDir() + "/wine-prefix"},
         .timeout = std::chrono::seconds(120)});
}

class WineDisplayEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!Installed("Xvfb")) return;
        WaitForWineSession();
        // -displayfd: Xvfb chooses a free number and tells it on stdout.
        // -noreset: Wine's own connections come and go between programs.
        xvfb_.emplace(Spawn({.argv = {"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"}}));
        if (!xvfb_->startError().empty()) return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string out;
        while (std::chrono::steady_clock::now() < end && xvfb_->Running()) {
            out = xvfb_->Stdout();
            if (out.find('\n') != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (out.find('\n') == std::string::npos) return;
        g_display = ":" + out.substr(0, out.find('\n'));
        setenv("DISPLAY", g_display.c_str(), 1);
        // There is no window manager on the display: Wine draws the caption,
        // the icon and the frame buttons itself, so that pictures show them.
        RunUnderWine({.argv = {"reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Decorated",
                               "/t", "REG_SZ", "/d", "N", "/f"},
                      .timeout = std::chrono::seconds(120)});
    }

    void TearDown() override {
        if (xvfb_) WaitForWineSession();
        if (xvfb_) xvfb_->Stop();
        xvfb_.reset();
        g_display.clear();
    }

  private:
    std::optional<SpawnedProcess> xvfb_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WineDisplayEnvironment);

}  // namespace

const std::string& WineDisplay() { return g_display; }

bool DisplayToolsInstalled() { return Installed("xdotool") && Installed("import"); }

bool Xdo(const std::string& args, std::string* output) {
    const RunResult r = Run({.argv = {"sh", "-c", "exec xdotool " + args},
                             .env = {{"DISPLAY", g_display}},
                             .timeout = std::chrono::seconds(20)});
    if (output != nullptr) *output = r.stdoutText;
    return r.ok();
}

unsigned long XWindowByTitle(const std::string& title) {
    std::string out;
    if (!Xdo("search --onlyvisible --name '^" + title + "$'", &out) || out.empty()) return 0;
    return std::strtoul(out.c_str(), nullptr, 10);
}

bool TakeScreenshot(unsigned long xWindow, const std::string& path) {
    return Run({.argv = {"import", "-window", std::to_string(xWindow), path},
                .env = {{"DISPLAY", g_display}},
                .timeout = std::chrono::seconds(30)})
        .ok();
}

}  // namespace vltest
