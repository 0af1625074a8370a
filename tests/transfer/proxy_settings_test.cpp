#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "dante_proxy.h"
#include "microsocks_proxy.h"
#include "nginx_server.h"
#include "squid_proxy.h"
#include "log_text.h"
#include "temp_dir.h"
#include "transfer/curl_options.h"
#include "transfer/download.h"
#include "transfer/password_protection.h"
#include "transfer/proxy_settings.h"

namespace {

// Beside the "executable" in a folder of the test's own, with its own key.
class ProxySettings : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vl::StartTransferLibrary(); }
    static void TearDownTestSuite() { vl::StopTransferLibrary(); }
    void SetUp() override {
        platform::OverrideModulePath(platform::FromUtf8(prog_.Path("Updater.exe")));
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    }
    void WriteProxyIni(const std::string& text) { prog_.WriteFile("Config/Proxy.ini", text); }

    // The options one transfer receives from the settings, as text.
    std::vector<std::string> AppliedOptions() {
        std::vector<std::string> options;
        vl::SetCurlOptionRecorder([&](const vl::RecordedOption& o) {
            options.push_back(std::to_string(o.option) + "=" +
                              (o.isText ? "'" + o.text + "'" : std::to_string(o.number)));
        });
        CURL* handle = curl_easy_init();
        vl::ApplyProxySettings(handle);
        curl_easy_cleanup(handle);
        vl::SetCurlOptionRecorder(nullptr);
        return options;
    }
    vltest::TempDir prog_{"vl-prog"};
    vltest::TempDir config_{"vl-config"};
};

std::string Opt(CURLoption option, const std::string& value) {
    return std::to_string(option) + "=" + value;
}

TEST_F(ProxySettings, FileContentsAgainstTheOptionsATransferGets) {
    const std::string failOnError = Opt(CURLOPT_FAILONERROR, "1");
    auto proxy = [&](long type, const std::string& addr, long port, const std::string& user,
                     const std::string& pass) {
        return std::vector<std::string>{
            Opt(CURLOPT_PROXYTYPE, std::to_string(type)), Opt(CURLOPT_PROXY, "'" + addr + "'"),
            Opt(CURLOPT_PROXYPORT, std::to_string(port)), Opt(CURLOPT_PROXYUSERNAME, "'" + user + "'"),
            Opt(CURLOPT_PROXYPASSWORD, "'" + pass + "'"), failOnError};
    };
    struct Case {
        std::string ini;  // empty: no file
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"", {failOnError}},
        {"[Proxy]\nType = -1\nAddr = proxy.example\nPort = 8080\n", {failOnError}},
        {"[Proxy]\nType = 0\n", proxy(0, "", 0, "", "")},
        {"[Proxy]\nType = 0x5\nAddr = 127.0.0.1\nPort = 0x1F90\n", proxy(5, "127.0.0.1", 8080, "", "")},
        {"[Proxy]\nType = 5x\nAddr = 127.0.0.1\n", {failOnError}},
        {"[proxy]\ntype = 4\nADDR = h\nport = -3\nuser = me\npass = plain secret\n",
         proxy(4, "h", -3, "me", "plain secret")},
        {"[Proxy]\nType = 7\nPort = junk\n", proxy(7, "", 0, "", "")},
        {"[Other]\nType = 0\n\n[Proxy]\nType = 6\nAddr = a b\nPort = 1080\n", proxy(6, "a b", 1080, "", "")},
        {"\xEF\xBB\xBF[Proxy]\r\nType = 0\r\nUser = caf\xC3\xA9\r\n", proxy(0, "", 0, "caf\xC3\xA9", "")},
        {"garbage \x01\x02 without sections\n[Proxy\nType = 0\n", {failOnError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        if (c.ini.empty()) {
            unlink(prog_.Path("Config/Proxy.ini").c_str());
        } else {
            WriteProxyIni(c.ini);
        }
        EXPECT_EQ(AppliedOptions(), c.options);
    }
}

TEST_F(ProxySettings, ProtectedPasswordsOpenOnlyWithTheirKey) {
    vltest::TempDir logDir;
    ASSERT_EQ(vl::OpenLogAt(platform::FromUtf8(logDir.Path("Updater.log")), u"Updater"), 0);
    const std::u16string sealed = vl::ProtectProxyPassword(u"p\u00e4ss w0rd");
    WriteProxyIni("[Proxy]\nType = 0\nPass = " + platform::ToUtf8(sealed) + "\n");
    EXPECT_EQ(AppliedOptions()[4], Opt(CURLOPT_PROXYPASSWORD, "'p\xC3\xA4ss w0rd'"));

    // Another user's key (another settings folder) cannot open it.
    vltest::TempDir otherConfig;
    setenv("XDG_CONFIG_HOME", otherConfig.path().c_str(), 1);
    EXPECT_EQ(AppliedOptions()[4], Opt(CURLOPT_PROXYPASSWORD, "''"));
    vl::CloseLog();
    const std::string text = vltest::LogText(logDir.ReadFile("Updater.log"));
    EXPECT_NE(text.find("Can't unprotect the proxy password"), std::string::npos);
    EXPECT_EQ(text.find("w0rd"), std::string::npos);
}

// Real proxies. The server answers only the proxies' outgoing address, so a
// transfer that works went through the proxy.
class RealProxies : public ProxySettings {
protected:
    void SetUp() override {
        ProxySettings::SetUp();
        if (!vltest::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        release_.WriteFile("file.bin", "through the proxy");
        vltest::NginxOptions options;
        options.root = release_.path();
        options.listenAddress = "127.0.0.2";
        options.allowOnlyFrom = "127.0.0.3";
        ASSERT_TRUE(server_.Start(options));
    }
    int Fetch(long type, int port, const std::string& user = "", const std::u16string& pass = u"") {
        WriteProxyIni("[Proxy]\r\nType = " + std::to_string(type) + "\r\nAddr = 127.0.0.1\r\nPort = " +
                      std::to_string(port) + "\r\nUser = " + user + "\r\nPass = " +
                      platform::ToUtf8(vl::ProtectProxyPassword(pass)) + "\r\n");
        local_.WriteFile("got", "");
        return vl::DownloadFile(0, server_.BaseUrl() + "file.bin",
                                platform::FromUtf8(local_.Path("got")));
    }
    vltest::TempDir release_{"vl-release"};
    vltest::TempDir local_{"vl-local"};
    vltest::NginxServer server_;
};

TEST_F(RealProxies, HttpProxyWithAndWithoutCredentials) {
    if (!vltest::SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    EXPECT_EQ(Fetch(vl::kNoProxy, 0), CURLE_HTTP_RETURNED_ERROR);  // direct: refused by the server
    vltest::SquidProxy open;
    ASSERT_TRUE(open.Start({.outgoingAddress = "127.0.0.3"}));
    EXPECT_EQ(Fetch(CURLPROXY_HTTP, open.port()), CURLE_OK);
    EXPECT_EQ(local_.ReadFile("got"), "through the proxy");

    vltest::SquidProxy guarded;
    ASSERT_TRUE(guarded.Start({.outgoingAddress = "127.0.0.3", .user = "vl", .password = "s3cret"}));
    EXPECT_EQ(Fetch(CURLPROXY_HTTP, guarded.port(), "vl", u"s3cret"), CURLE_OK);
    EXPECT_EQ(Fetch(CURLPROXY_HTTP, guarded.port(), "vl", u"wrong"), CURLE_HTTP_RETURNED_ERROR);
    EXPECT_EQ(local_.ReadFile("got"), "");

    vltest::SquidProxy refusing;
    ASSERT_TRUE(refusing.Start({.denyAll = true}));
    EXPECT_EQ(Fetch(CURLPROXY_HTTP, refusing.port()), CURLE_HTTP_RETURNED_ERROR);
}

TEST_F(RealProxies, SocksProxies) {
    if (!vltest::DanteProxy::Available()) GTEST_SKIP() << "dante-server is not installed";
    vltest::DanteProxy dante;
    ASSERT_TRUE(dante.Start({.external = "127.0.0.3"}));
    EXPECT_EQ(Fetch(CURLPROXY_SOCKS5, dante.port()), CURLE_OK);
    EXPECT_EQ(local_.ReadFile("got"), "through the proxy");
    EXPECT_EQ(Fetch(CURLPROXY_SOCKS4, dante.port()), CURLE_OK);
    // dante does not resolve names for SOCKS4a clients; the request reaches it and is refused.
    EXPECT_EQ(Fetch(CURLPROXY_SOCKS4A, dante.port()), CURLE_PROXY);

    vltest::DanteProxy refusing;
    ASSERT_TRUE(refusing.Start({.denyAll = true}));
    EXPECT_EQ(Fetch(CURLPROXY_SOCKS5, refusing.port()), CURLE_PROXY);

    if (!vltest::MicrosocksProxy::Available()) GTEST_SKIP() << "microsocks is not installed";
    vltest::MicrosocksProxy guarded;
    ASSERT_TRUE(guarded.Start({.bindAddress = "127.0.0.3", .user = "vl", .password = "s3cret"}));
    EXPECT_EQ(Fetch(CURLPROXY_SOCKS5, guarded.port(), "vl", u"s3cret"), CURLE_OK);
    EXPECT_EQ(Fetch(CURLPROXY_SOCKS5, guarded.port(), "vl", u"wrong"), CURLE_PROXY);
}

}  // namespace
