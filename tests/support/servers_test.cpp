// Smoke tests of the loopback servers: each one does what the other tests
// will rely on, checked with a real HTTP client.
#include "servers.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vltest {
namespace {

using Clock = std::chrono::steady_clock;

struct Response {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;  // lower-cased, for searching
    std::string body;
    std::vector<Clock::time_point> arrivals;  // one per block of body received
};

struct Via {
    std::string proxy;  // empty: direct (environment proxies ignored too)
    std::string user;
    std::string password;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Response*>(user);
    r->body.append(data, size * count);
    r->arrivals.push_back(Clock::now());
    return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Response*>(user);
    for (size_t i = 0; i < size * count; ++i) {
        r->headers += static_cast<char>(std::tolower(static_cast<unsigned char>(data[i])));
    }
    return size * count;
}

Response Fetch(const std::string& url, const Via& via = {}) {
    Response r;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, via.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (!via.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, via.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, via.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
    r.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(curl);
    return r;
}

// Every byte value, so that a server that altered binary data would show.
std::string BinaryContent(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(NginxServerTest, ServesFilesStatusesRedirectsAndUnsizedBodies) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDir root;
    const std::string file = BinaryContent(100000);
    const std::string stream = BinaryContent(300000);
    root.WriteFile("file.bin", file);
    root.WriteFile("sub/stream.bin", stream);
    const std::string failureText = "server broke: $HOME \"quoted\"\\ \n";
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start({.root = root.path(),
                             .locations = {NginxLocation::FixedStatus("/broken", 500, failureText),
                                           NginxLocation::Redirect("/moved", "/file.bin"),
                                           NginxLocation::NoLength("/sub/stream.bin")}}));

    struct Case {
        std::string path;
        long status;
        const std::string* body;  // null: any non-empty body
        bool sized;               // Content-Length present (else chunked)
        std::string header;       // a header line that must be there
    };
    const std::vector<Case> cases = {
        {"file.bin", 200, &file, true, "content-length: 100000"},
        {"missing.bin", 404, nullptr, true, ""},
        {"broken", 500, &failureText, true, "content-type: text/plain"},
        {"moved", 302, nullptr, true,
         "location: http://127.0.0.1:" + std::to_string(nginx.port()) + "/file.bin"},
        {"sub/stream.bin", 200, &stream, false, "transfer-encoding: chunked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Response r = Fetch(nginx.BaseUrl() + c.path);
        ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
        EXPECT_EQ(r.status, c.status);
        if (c.body != nullptr) {
            EXPECT_TRUE(r.body == *c.body) << "body of " << r.body.size() << " bytes differs";
        } else {
            EXPECT_FALSE(r.body.empty());
        }
        EXPECT_EQ(r.headers.find("content-length:") != std::string::npos, c.sized) << r.headers;
        if (!c.header.empty()) {
            EXPECT_NE(r.headers.find(c.header), std::string::npos) << r.headers;
        }
    }
    const std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("127.0.0.1 \"GET /file.bin HTTP/1.1\" 200 100000"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\"GET /missing.bin HTTP/1.1\" 404"), std::string::npos) << log;
}

TEST(NginxServerTest, LimitRateMakesTheBodyTrickle) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDir root;
    // Over two seconds' worth: nginx sends one second's worth at once and
    // paces the rest by its clock of whole seconds, so the last bytes cannot
    // come in under one second.
    const std::string file = BinaryContent(2 * 8192 + 2048);
    root.WriteFile("slow.bin", file);
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start({.root = root.path(), .limitRate = 8192}));
    Response r = Fetch(nginx.BaseUrl() + "slow.bin");
    ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
    EXPECT_TRUE(r.body == file);
    ASSERT_GE(r.arrivals.size(), 2U);
    EXPECT_GE(r.arrivals.back() - r.arrivals.front(), std::chrono::milliseconds(900));
}

TEST(NginxServerTest, StartFailsLoudlyWithTheServersOwnError) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDir root;
    NginxServer nginx;
    testing::internal::CaptureStderr();
    const bool started = nginx.Start({.root = root.path(), .allowOnlyFrom = "not-an-address"});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_NE(said.find("nginx exited"), std::string::npos) << said;
    EXPECT_NE(said.find("not-an-address"), std::string::npos)
        << said;  // quoted from nginx's error log
}

TEST(ProxiesTest, ReachAServerThatOnlyAllowsTheirOutgoingAddress) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDir root;
    root.WriteFile("file.bin", "only through the proxy");
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start(
        {.root = root.path(), .listenAddress = "127.0.0.2", .allowOnlyFrom = "127.0.0.3"}));
    const std::string url = nginx.BaseUrl() + "file.bin";
    EXPECT_EQ(Fetch(url).status, 403);

    struct Case {
        std::string name;
        bool available;
        std::function<std::optional<Via>(SquidProxy&, DanteProxy&, MicrosocksProxy&)> start;
    };
    const std::vector<Case> cases = {
        {"squid", SquidProxy::Available(),
         [](SquidProxy& p, DanteProxy&, MicrosocksProxy&) -> std::optional<Via> {
             if (!p.Start({.outgoingAddress = "127.0.0.3", .user = "vl", .password = "s3cret"}))
                 return std::nullopt;
             return Via{p.ProxyUrl(), "vl", "s3cret"};
         }},
        {"dante socks5", DanteProxy::Available(),
         [](SquidProxy&, DanteProxy& p, MicrosocksProxy&) -> std::optional<Via> {
             if (!p.Start({.external = "127.0.0.3"})) return std::nullopt;
             return Via{p.Socks5Url(), "", ""};
         }},
        {"dante socks4", DanteProxy::Available(),
         [](SquidProxy&, DanteProxy& p, MicrosocksProxy&) -> std::optional<Via> {
             if (!p.Start({.external = "127.0.0.3"})) return std::nullopt;
             return Via{p.Socks4Url(), "", ""};
         }},
        {"microsocks", MicrosocksProxy::Available(),
         [](SquidProxy&, DanteProxy&, MicrosocksProxy& p) -> std::optional<Via> {
             if (!p.Start({.bindAddress = "127.0.0.3", .user = "vl", .password = "s3cret"}))
                 return std::nullopt;
             return Via{p.Socks5Url(), "vl", "s3cret"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available) GTEST_SKIP() << c.name << " is not installed";
        SquidProxy squid;
        DanteProxy dante;
        MicrosocksProxy microsocks;
        std::optional<Via> via = c.start(squid, dante, microsocks);
        ASSERT_TRUE(via.has_value());
        Response r = Fetch(url, *via);
        ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "only through the proxy");
    }
    const std::string log = nginx.AccessLog();
    EXPECT_EQ(CountOf(log, "127.0.0.3 \"GET /file.bin HTTP/1.1\" 200"), cases.size()) << log;
    EXPECT_EQ(CountOf(log, " 403 "), 1U) << log;
}

TEST(SquidProxyTest, AsksForCredentialsAndRefusesWhenToldTo) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    TempDir root;
    root.WriteFile("file.bin", "through squid");
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start({.root = root.path()}));
    SquidProxy withAuth;
    SquidProxy denying;
    ASSERT_TRUE(withAuth.Start({.user = "vl", .password = "s3cret"}));
    ASSERT_TRUE(denying.Start({.denyAll = true}));

    struct Case {
        std::string name;
        Via via;
        long status;
        std::string marker;  // in the query, to find the request in the access log
    };
    const std::vector<Case> cases = {
        {"right password", {withAuth.ProxyUrl(), "vl", "s3cret"}, 200, "right"},
        {"no credentials", {withAuth.ProxyUrl(), "", ""}, 407, "none"},
        {"wrong password", {withAuth.ProxyUrl(), "vl", "wrong"}, 407, "wrong"},
        {"deny all", {denying.ProxyUrl(), "", ""}, 403, "denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Response r = Fetch(nginx.BaseUrl() + "file.bin?" + c.marker, c.via);
        ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r.body, "through squid");
        } else {
            // The refusal is squid's own, and nginx never saw the request.
            EXPECT_NE(r.headers.find("x-squid-error:"), std::string::npos) << r.headers;
        }
        EXPECT_EQ(nginx.AccessLog().find("?" + c.marker) != std::string::npos, c.status == 200)
            << nginx.AccessLog();
    }
}

TEST(DanteProxyTest, RefusesWhenToldToAndDoesNotResolveSocks4aNames) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    if (!DanteProxy::Available()) GTEST_SKIP() << "danted is not installed";
    TempDir root;
    root.WriteFile("file.bin", "through dante");
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start({.root = root.path()}));
    DanteProxy open;
    DanteProxy denying;
    ASSERT_TRUE(open.Start());
    ASSERT_TRUE(denying.Start({.denyAll = true}));
    const std::string byName = "http://localhost:" + std::to_string(nginx.port()) + "/file.bin?";

    struct Case {
        std::string name;
        std::string url;
        std::string proxy;
        bool works;
    };
    const std::vector<Case> cases = {
        {"socks5 with address", nginx.BaseUrl() + "file.bin?a", open.Socks5Url(), true},
        {"socks5 with host name", byName + "b", "socks5h" + open.Socks5Url().substr(6), true},
        {"socks4 with address", nginx.BaseUrl() + "file.bin?c", open.Socks4Url(), true},
        {"socks4a with host name", byName + "d", "socks4a" + open.Socks4Url().substr(6), false},
        {"socks5 denied", nginx.BaseUrl() + "file.bin?e", denying.Socks5Url(), false},
        {"socks4 denied", nginx.BaseUrl() + "file.bin?f", denying.Socks4Url(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Response r = Fetch(c.url, {c.proxy, "", ""});
        if (c.works) {
            ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
            EXPECT_EQ(r.body, "through dante");
        } else {
            // curl reports a refusal in the SOCKS reply as a proxy error.
            EXPECT_EQ(r.code, CURLE_PROXY) << curl_easy_strerror(r.code);
        }
        const std::string marker = c.url.substr(c.url.find('?'));
        EXPECT_EQ(nginx.AccessLog().find(marker + " ") != std::string::npos, c.works)
            << nginx.AccessLog();
    }
}

TEST(MicrosocksProxyTest, ChecksUserAndPassword) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    if (!MicrosocksProxy::Available()) GTEST_SKIP() << "microsocks is not installed";
    TempDir root;
    root.WriteFile("file.bin", "through microsocks");
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start({.root = root.path()}));
    MicrosocksProxy proxy;
    ASSERT_TRUE(proxy.Start({.user = "vl", .password = "s3cret"}));

    struct Case {
        std::string user;
        std::string password;
        bool works;
    };
    for (const Case& c :
         std::vector<Case>{{"vl", "s3cret", true}, {"vl", "wrong", false}, {"", "", false}}) {
        SCOPED_TRACE(c.user + ":" + c.password);
        Response r = Fetch(nginx.BaseUrl() + "file.bin", {proxy.Socks5Url(), c.user, c.password});
        if (c.works) {
            ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
            EXPECT_EQ(r.body, "through microsocks");
        } else {
            EXPECT_NE(r.code, CURLE_OK);
            EXPECT_TRUE(r.body.empty());
        }
    }
    EXPECT_EQ(CountOf(nginx.AccessLog(), "GET /file.bin"), 1U) << nginx.AccessLog();
}

}  // namespace
}  // namespace vltest
