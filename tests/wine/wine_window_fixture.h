// The real Windows Updater.exe with its window, under Wine on a virtual
// display (wine_display.h), against nginx on loopback. Keys and clicks go
// through the X server (xdotool); texts and states are read by a small
// Windows program on the same desktop (vl_window_probe.exe). Pictures go
// into <build>/screenshots.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/revision.h"
#include "servers.h"
#include "temp_dir.h"
#include "updater_fixture.h"
#include "wine_display.h"
#include "wine_runner.h"

namespace vltest {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Vellacor Updater r" VL_STRINGIZE(VL_REVISION);
constexpr char kProxyTitle[] = "Proxy Setup";

class WineWindow : public testing::Test {
  protected:
    void SetUp() override {
        updater_ = WindowsProgram("Updater.exe");
        if (updater_.empty()) GTEST_SKIP() << WineSkipReason("Updater.exe");
        probe_ = WindowsProgram("vl_window_probe.exe");
        if (probe_.empty()) GTEST_SKIP() << WineSkipReason("vl_window_probe.exe");
        if (WineDisplay().empty()) GTEST_SKIP() << "Xvfb did not start";
        if (!DisplayToolsInstalled()) GTEST_SKIP() << "xdotool or ImageMagick is missing";
        prog_.WriteFile("Updater.exe", ReadFileBytes(updater_));
    }

    void TearDown() override {
        if (window_ && window_->Running()) window_->Stop();
    }

    // Serves the files and Update.txt listing them; the program folder
    // points at the server.
    void Publish(const std::vector<std::pair<std::string, std::string>>& files,
                 NginxOptions options = {}) {
        std::string manifest;
        for (const auto& [path, bytes] : files) {
            release_.WriteFile(path, bytes);
            manifest += Md5Hex(bytes) + "    " + path + "\r\n";
        }
        release_.WriteFile("Update.txt", manifest);
        options.root = release_.path();
        ASSERT_TRUE(nginx_.Start(options));
        prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + nginx_.BaseUrl() + "\r\n");
    }

    void StartWindow(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {prog_.Path("Updater.exe")};
        argv.insert(argv.end(), args.begin(), args.end());
        window_.emplace(SpawnUnderWine({.argv = argv, .workingDirectory = prog_.path()}));
        ASSERT_TRUE(window_->startError().empty()) << window_->startError();
        ASSERT_TRUE(WaitForTitle(kTitle)) << "no window titled " << kTitle;
    }

    // A 4 MiB file served at 16 KiB/s, the window started with --auto, and
    // back once the lower bar shows the file's bytes coming in.
    void StartSlowDownload() {
        NginxOptions slow;
        slow.limitRate = 16 * 1024;
        Publish({{"big.bin", std::string(4 * 1024 * 1024, 'x')}}, slow);
        StartWindow({"--auto"});
        bool downloading = false;
        for (int i = 0; i < 100 && !downloading; ++i) {
            downloading = ProbeText({kTitle, "text", "1001"}).rfind("big.bin (", 0) == 0;
        }
        ASSERT_TRUE(downloading) << ProbeText({kTitle, "text", "1001"});
    }

    RunResult Probe(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {probe_};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunUnderWine({.argv = argv, .timeout = 60s});
    }
    std::string ProbeText(const std::vector<std::string>& args) const {
        std::string out = Probe(args).stdoutText;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // Until the control reads the text (the probe waits on the Windows side).
    bool WaitForText(const char* title, int id, const std::string& text, int seconds = 60) const {
        return Probe({title, "wait", std::to_string(id), text, std::to_string(seconds)}).ok();
    }
    bool WaitForTitle(const std::string& title, std::chrono::seconds timeout = 60s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (XWindowByTitle(title) != 0) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // The label and the five buttons' states ("Update 1 0 1 1 1"). The close
    // box's state is left out: Wine does not show another process's system
    // menu.
    std::string Buttons() const {
        const std::string line = ProbeText({kTitle, "buttons"});
        return line.substr(0, line.rfind(' '));
    }

    // A real click through the X server in the middle of the control.
    void Click(const char* title, int id) const {
        std::istringstream rect(ProbeText({title, "rect", std::to_string(id)}));
        long x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(rect >> x >> y >> w >> h) << "no control " << id;
        ASSERT_TRUE(Xdo("mousemove --sync " + std::to_string(x + w / 2) + " " +
                        std::to_string(y + h / 2) + " click 1"));
    }
    // A real key press to the window, focused first as a window manager would.
    void Key(const char* title, const std::string& key) const {
        const unsigned long window = XWindowByTitle(title);
        ASSERT_NE(window, 0u) << "no window titled " << title;
        Xdo("windowfocus --sync " + std::to_string(window));
        ASSERT_TRUE(Xdo("key --clearmodifiers " + key));
    }
    void Screenshot(const char* title, const std::string& name) const {
        const std::string folder = std::string(VL_BUILD_DIR) + "/screenshots";
        vltest::Run({.argv = {"mkdir", "-p", folder}});
        EXPECT_TRUE(TakeScreenshot(XWindowByTitle(title), folder + "/" + name));
    }
    int WindowExit(std::chrono::seconds timeout = 60s) {
        const std::optional<int> code = window_->Wait(timeout);
        return code.value_or(-1);
    }

    std::string updater_;
    std::string probe_;
    TempDir prog_{"vl-winwin-prog"};
    TempDir release_{"vl-winwin-release"};
    NginxServer nginx_;
    std::optional<SpawnedProcess> window_;
};

}  // namespace vltest
