// Needs what only the Linux build has here: another user's key (another
// settings folder), and proxies and a server started inside the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dante_proxy.h"
#include "log_text.h"
#include "microsocks_proxy.h"
#include "nginx_server.h"
#include "server_process.h"
#include "proxy_fixture.h"
#include "runtime/log.h"
#include "squid_proxy.h"
#include "transfer/download.h"
#include "transfer/password_protection.h"

namespace {

// Another user's key (another settings folder) cannot open a sealed password.
TEST_F(ProxySettings, ProtectedPasswordsOpenOnlyWithTheirKey) {
    vltest::TempDir logDir;
    ASSERT_EQ(vl::OpenLogAt(platform::FromUtf8(logDir.Path("Updater.log")), u"Updater"), 0);
    ASSERT_NO_FATAL_FAILURE(WriteSealedPassword(u"p\u00e4ss w0rd"));
    vltest::TempDir otherConfig;
    vltest::SetEnv("XDG_CONFIG_HOME", otherConfig.path());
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
    static std::u16string Sealed(const std::u16string& pass) {
        std::u16string stored;
        EXPECT_TRUE(vl::ProtectProxyPassword(pass, &stored));
        return stored;
    }
    int Fetch(long type, int port, const std::string& user = "", const std::u16string& pass = u"") {
        WriteProxyIni("[Proxy]\r\nType = " + std::to_string(type) +
                      "\r\nAddr = 127.0.0.1\r\nPort = " + std::to_string(port) + "\r\nUser = " +
                      user + "\r\nPass = " + platform::ToUtf8(Sealed(pass)) + "\r\n");
        local_.WriteFile("got", "");
        outcome_ = vl::DownloadFile(server_.BaseUrl() + "file.bin",
                                    platform::FromUtf8(local_.Path("got")));
        return outcome_.code;
    }
    vl::TransferOutcome outcome_;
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
    ASSERT_TRUE(
        guarded.Start({.outgoingAddress = "127.0.0.3", .user = "vl", .password = "s3cret"}));
    EXPECT_EQ(Fetch(CURLPROXY_HTTP, guarded.port(), "vl", u"s3cret"), CURLE_OK);
    EXPECT_EQ(Fetch(CURLPROXY_HTTP, guarded.port(), "vl", u"wrong"), CURLE_HTTP_RETURNED_ERROR);
    EXPECT_EQ(local_.ReadFile("got"), "");

    vltest::SquidProxy refusing;
    ASSERT_TRUE(refusing.Start({.denyAll = true}));
    EXPECT_EQ(Fetch(CURLPROXY_HTTP, refusing.port()), CURLE_HTTP_RETURNED_ERROR);
}

// A proxy nobody answers at: the words name it, and never its credentials.
TEST_F(RealProxies, AnUnreachableProxyIsNamedWithoutItsCredentials) {
    const int port = vltest::PickFreePort("127.0.0.1");
    ASSERT_GT(port, 0);
    for (const long type :
         {static_cast<long>(CURLPROXY_HTTP), static_cast<long>(CURLPROXY_SOCKS5)}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Fetch(type, port, "vlproxyuser", u"s3cret"), CURLE_COULDNT_CONNECT);
        EXPECT_NE(
            outcome_.words.find("no connection to the proxy 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
            << outcome_.words;
        EXPECT_EQ(outcome_.words.find("s3cret"), std::string::npos) << outcome_.words;
        EXPECT_EQ(outcome_.words.find("vlproxyuser"), std::string::npos) << outcome_.words;
    }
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
