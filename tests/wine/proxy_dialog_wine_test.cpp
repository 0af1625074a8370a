// The proxy dialog of the Windows Updater.exe under Wine: loading, the port
// check, saving with the password protected by the Windows data protection,
// and Esc.
#include "wine_window_fixture.h"

namespace vltest {
namespace {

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
