// The Windows Updater.exe under Wine updates through the proxies that
// Config\Proxy.ini names: squid with Basic authentication (HTTP) and dante
// (SOCKS5). The update server answers only the proxies' outgoing address, so
// a run that went around the proxy fails.
#include <unistd.h>

#include <string>

#include "wine_updater_fixture.h"

namespace vltest {
namespace {

constexpr char kProxyAddress[] = "127.0.0.3";

class ProxyWine : public WineUpdaterTest {
  protected:
    void SetUp() override {
        InstallUpdater();
        if (IsSkipped()) return;
        if (!SquidProxy::Available() || !DanteProxy::Available()) {
            GTEST_SKIP() << "squid or dante is not installed";
        }
        StartServer({.listenAddress = "127.0.0.2", .allowOnlyFrom = kProxyAddress});
        Publish({{"a.txt", "alpha"}});
    }

    void UseProxy(int type, int port, const std::string& password) const {
        prog_.WriteFile("Config/Proxy.ini",
                        "[Proxy]\r\nType = " + std::to_string(type) +
                            "\r\nAddr = 127.0.0.1\r\nPort = " + std::to_string(port) +
                            "\r\nUser = updater\r\nPass = " + password + "\r\n");
    }

    // A fresh installation for the next run: no file, no remembered state.
    void Uninstall() const {
        unlink(prog_.Path("a.txt").c_str());
        unlink(prog_.Path("Config/Update.ini").c_str());
    }
};

TEST_F(ProxyWine, UpdatesThroughSquidAndDanteAndFailsHonestlyOnAWrongPassword) {
    SquidProxy squid;
    ASSERT_TRUE(
        squid.Start({.outgoingAddress = kProxyAddress, .user = "updater", .password = "s3cret"}));
    DanteProxy dante;
    ASSERT_TRUE(dante.Start({.external = kProxyAddress}));

    UseProxy(0, squid.port(), "wrong");
    RunResult r = Updater({"--unattended"});
    EXPECT_EQ(r.exitCode, 1) << r.stdoutText << r.stderrText;
    EXPECT_NE(r.stderrText.find("the proxy answered HTTP 407, it wants valid credentials"),
              std::string::npos)
        << r.stderrText;
    EXPECT_TRUE(Logged("Download error 22"));
    EXPECT_FALSE(prog_.Exists("a.txt"));
    EXPECT_FALSE(prog_.Exists("Config/Update.ini"));
    EXPECT_FALSE(Fetched("/Update.txt"));

    struct Case {
        const char* name;
        int type;
        int port;
    };
    const Case cases[] = {{"squid, HTTP with Basic authentication", 0, squid.port()},
                          {"dante, SOCKS5", 5, dante.port()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uninstall();
        UseProxy(c.type, c.port, "s3cret");
        r = Updater({"--unattended"});
        EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
        EXPECT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha");
    }
    EXPECT_TRUE(Fetched("/a.txt"));
}

}  // namespace
}  // namespace vltest
