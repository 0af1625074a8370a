// The real Windows Updater.exe with its window, under Wine on a virtual
// display, against nginx on loopback: the title, Esc, --auto to the end of an
// update, a second start, Abort during a slow download, and the proxy
// dialog's round trip. Keys and clicks go through the X server (xdotool);
// texts and states are read by a small Windows program on the same desktop.
// Pictures of both dialogs go into <build>/screenshots.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "servers.h"
#include "temp_dir.h"
#include "wine_display.h"
#include "wine_runner.h"

namespace vltest {
namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Vellacor Updater r211";
constexpr char kProxyTitle[] = "Proxy Setup";

std::string Md5(const std::string& bytes) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), value, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += kHex[value[i] >> 4];
        out += kHex[value[i] & 0xF];
    }
    return out;
}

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
            manifest += Md5(bytes) + "    " + path + "\r\n";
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

TEST_F(WineWindow, ShowsTheTitledWindowAndEscCloses) {
    StartWindow();
    EXPECT_EQ(ProbeText({kTitle, "text", "0"}), kTitle);
    // No Vellacor.exe: "Install", Start and Verify disabled; Abort disabled.
    EXPECT_EQ(Buttons(), "Install 1 0 0 0 1");
    Screenshot(kTitle, "wine-main-window.png");
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

TEST_F(WineWindow, AutoUpdatesAndASecondStartBringsTheFirstForward) {
    Publish({{"Vellacor.exe", "the main application"}, {"Data/a.bin", "payload of a"}});
    StartWindow({"--auto"});
    ASSERT_TRUE(WaitForText(kTitle, 1003, "Vellacor has been successfully updated"))
        << ProbeText({kTitle, "text", "1003"});
    EXPECT_EQ(prog_.ReadFile("Data/a.bin"), "payload of a");
    EXPECT_EQ(Buttons(), "Update 1 0 1 1 1");
    EXPECT_EQ(ProbeText({kTitle, "text", "1000"}), "");  // both bars cleared
    EXPECT_EQ(ProbeText({kTitle, "text", "1001"}), "");

    Probe({kTitle, "minimize"});
    ASSERT_EQ(ProbeText({kTitle, "iconic"}), "1");
    const RunResult second = RunUnderWine(
        {.argv = {prog_.Path("Updater.exe")}, .workingDirectory = prog_.path(), .timeout = 60s});
    EXPECT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_EQ(ProbeText({kTitle, "iconic"}), "0");  // restored by the second start
    EXPECT_TRUE(window_->Running());
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

TEST_F(WineWindow, AbortDuringASlowDownloadEndsInUserAborted) {
    NginxOptions slow;
    slow.limitRate = 16 * 1024;
    Publish({{"big.bin", std::string(4 * 1024 * 1024, 'x')}}, slow);
    StartWindow({"--auto"});
    // The lower bar shows the file's bytes once they come in.
    bool downloading = false;
    for (int i = 0; i < 100 && !downloading; ++i) {
        downloading = ProbeText({kTitle, "text", "1001"}).rfind("big.bin (", 0) == 0;
    }
    ASSERT_TRUE(downloading) << ProbeText({kTitle, "text", "1001"});
    EXPECT_EQ(ProbeText({kTitle, "text", "1000"}), "0/1");
    Screenshot(kTitle, "wine-main-window-downloading.png");
    EXPECT_EQ(Buttons(), "Install 0 1 0 0 0");
    Click(kTitle, 1004);
    ASSERT_TRUE(WaitForText(kTitle, 1003, "User aborted")) << ProbeText({kTitle, "text", "1003"});
    EXPECT_EQ(ProbeText({kTitle, "text", "1001"}), "");
    EXPECT_EQ(Buttons(), "Install 1 0 0 0 1");
    EXPECT_NE(prog_.ReadFile("Updater.log").size(), 0u);
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

// The value of a key in the saved Proxy.ini ("Key = value" lines).
std::string IniValue(const std::string& ini, const std::string& key) {
    const std::string head = "\n" + key + " = ";
    const size_t at = ini.find(head);
    if (at == std::string::npos) return "(missing)";
    const size_t from = at + head.size();
    return ini.substr(from, ini.find("\r\n", from) - from);
}

TEST_F(WineWindow, ProxyDialogRoundTripProtectsThePassword) {
    StartWindow();
    Click(kTitle, 1009);
    ASSERT_TRUE(WaitForTitle(kProxyTitle)) << "the proxy dialog did not open";
    EXPECT_TRUE(prog_.Exists("Config"));
    EXPECT_EQ(ProbeText({kProxyTitle, "text", "1008"}), "None");
    EXPECT_EQ(ProbeText({kProxyTitle, "text", "1010"}), "8080");
    EXPECT_EQ(ProbeText({kProxyTitle, "text", "1009"}), "");
    Screenshot(kProxyTitle, "wine-proxy-dialog.png");

    // No whole number in the port field: told once, nothing saved.
    Probe({kProxyTitle, "settext", "1010", ""});
    Key(kProxyTitle, "Return");
    ASSERT_TRUE(WaitForTitle("Updater")) << "no message box";
    EXPECT_EQ(ProbeText({"Updater", "text", "65535"}), "Enter an integer.");
    Key("Updater", "Return");
    EXPECT_FALSE(prog_.Exists("Config/Proxy.ini"));

    Probe({kProxyTitle, "select", "1008", "4"});
    Probe({kProxyTitle, "settext", "1009", "127.0.0.1"});
    Probe({kProxyTitle, "settext", "1010", "1080"});
    Probe({kProxyTitle, "settext", "1012", "ann"});
    Probe({kProxyTitle, "settext", "1013", "s3cret"});
    Key(kProxyTitle, "Return");
    for (int i = 0; i < 100 && !prog_.Exists("Config/Proxy.ini"); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(prog_.Exists("Config/Proxy.ini"));
    const std::string ini = prog_.ReadFile("Config/Proxy.ini");
    EXPECT_EQ(ini.rfind("\xEF\xBB\xBF[Proxy]\r\n", 0), 0u) << ini;
    EXPECT_EQ(IniValue(ini, "Type"), "5");  // SOCKS5
    EXPECT_EQ(IniValue(ini, "Addr"), "127.0.0.1");
    EXPECT_EQ(IniValue(ini, "Port"), "1080");
    EXPECT_EQ(IniValue(ini, "User"), "ann");
    const std::string pass = IniValue(ini, "Pass");
    EXPECT_EQ(ini.find("s3cret"), std::string::npos) << ini;
    EXPECT_EQ(ProbeText({"-", "unprotect", pass}), "s3cret");  // the data protection's

    // Opened again: what was saved; Esc leaves the file as it is.
    Click(kTitle, 1009);
    ASSERT_TRUE(WaitForTitle(kProxyTitle));
    EXPECT_EQ(ProbeText({kProxyTitle, "text", "1008"}), "SOCKS5");
    EXPECT_EQ(ProbeText({kProxyTitle, "text", "1009"}), "127.0.0.1");
    Probe({kProxyTitle, "settext", "1009", "changed"});
    Key(kProxyTitle, "Escape");
    for (int i = 0; i < 50 && XWindowByTitle(kProxyTitle) != 0; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(prog_.ReadFile("Config/Proxy.ini"), ini);
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

}  // namespace
}  // namespace vltest
