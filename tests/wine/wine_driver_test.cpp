// The Windows build's libcurl under Wine against the loopback servers, driven
// from Linux: what the end-to-end tests of the Windows Updater.exe build on.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "servers.h"
#include "temp_dir.h"
#include "wine_runner.h"

namespace vltest {
namespace {

using namespace std::string_literals;

constexpr const char* kProbe = "wine_http_probe.exe";

// The program's path goes in front because argv[0] is what gets run. args is taken by value so
// that it can be extended and moved on. The 90 seconds bound a hung probe.
RunResult Probe(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return RunUnderWine({.argv = std::move(args), .timeout = std::chrono::seconds(90)});
}

class WineDriverTest : public testing::Test {
  protected:
    // A skip raised here keeps the test body from running, so each test can rely on probe_ being
    // set.
    void SetUp() override {
        probe_ = WindowsProgram(kProbe);
        if (probe_.empty()) GTEST_SKIP() << WineSkipReason(kProbe);
    }
    std::string probe_;
};

TEST_F(WineDriverTest, ProbeHasTheLinuxLibcurlVersionOverSchannel) {
    const RunResult r = Probe(probe_, {"--version"});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.startError;
    // This is the version of the libcurl loaded at run time, not of the headers. The comparison
    // below covers the whole output, so even a "\r\n" ending would fail it.
    const std::string linuxVersion = curl_version_info(CURLVERSION_NOW)->version;
    EXPECT_EQ(r.stdoutText, linuxVersion + " Schannel\n");
}

// Binary bytes through Wine's stdout show that nothing on the way translates them.
TEST_F(WineDriverTest, FetchesFromNginxByteForByteAndFailsWithLinuxCodes) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDir root("vl-wine-root");
    // The s suffix makes a std::string that keeps its length. As a plain literal the body would
    // end at the \0 and "end" would never be tested.
    const std::string body = "line\nwindows\r\nctrl-z\x1a nul\0end"s;
    root.WriteFile("sub dir/file.bin", body);
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start({.root = root.path()}));

    RunResult r = Probe(probe_, {nginx.BaseUrl() + "sub%20dir/file.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.stdoutText, body);

    struct Case {
        std::string url;
        int code;
    };
    // The probe's exit code is compared directly with the CURLcode. The second case relies on
    // nothing listening on port 1 of loopback.
    const Case cases[] = {
        {nginx.BaseUrl() + "missing.bin", CURLE_HTTP_RETURNED_ERROR},  // 22
        {"http://127.0.0.1:1/file.bin", CURLE_COULDNT_CONNECT},        // 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        r = Probe(probe_, {c.url});
        EXPECT_EQ(r.exitCode, c.code) << r.stderrText;
    }
}

TEST_F(WineDriverTest, ReachesNginxOnlyThroughTheProxies) {
    if (!NginxServer::Available() || !SquidProxy::Available() || !DanteProxy::Available()) {
        GTEST_SKIP() << "nginx, squid or dante is not installed";
    }
    TempDir root("vl-wine-root");
    root.WriteFile("file.bin", "only through the proxy");
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start(
        {.root = root.path(), .listenAddress = "127.0.0.2", .allowOnlyFrom = "127.0.0.3"}));
    SquidProxy squid;
    ASSERT_TRUE(squid.Start({.outgoingAddress = "127.0.0.3"}));
    DanteProxy dante;
    ASSERT_TRUE(dante.Start({.external = "127.0.0.3"}));
    const std::string url = nginx.BaseUrl() + "file.bin";

    // The direct attempt must fail first, otherwise the successes below would not prove that the
    // proxy was used.
    EXPECT_EQ(Probe(probe_, {url}).exitCode, CURLE_HTTP_RETURNED_ERROR);  // 403 direct
    for (const std::string& proxy : {squid.ProxyUrl(), dante.Socks5Url()}) {
        SCOPED_TRACE(proxy);
        const RunResult r = Probe(probe_, {url, proxy});
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_EQ(r.stdoutText, "only through the proxy");
    }
}

}  // namespace
}  // namespace vltest
