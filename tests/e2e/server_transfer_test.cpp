// What Config\Server.ini asks of every transfer of a run: FollowRedirects
// (off by default; on, at most 5 hops to http and https only, never from
// https to http, credentials to their own host only, through the proxy) and
// MaxKiBps, a cap on the bytes received a second by all transfers together.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "squid_proxy.h"
#include "test_pki.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

using std::chrono::steady_clock;

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ServerTransfer : public UpdaterTest {
  protected:
    void WriteServerIni(const std::string& url, const std::string& more) {
        prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + url + "\r\n" + more);
    }
    // Every file in the program folder but the log, with its bytes.
    std::vector<std::string> ProgramFolderBytes() const {
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prog_.path())) {
            if (entry.is_regular_file() && entry.path().filename() != "Updater.log") {
                all.push_back(ReadFileOrEmpty(entry.path().string()));
            }
        }
        return all;
    }
};

// The release lies below /real/ of the first server and on a second one, as
// a CDN would hold it; the base URL carries credentials.
TEST_F(ServerTransfer, FollowsRedirectsWhenAskedAndOnlyThen) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDir cdnRoot{"vl-cdn"};
    NginxServer cdn;
    NginxOptions logged;
    logged.logRequestHeaders = true;
    logged.root = cdnRoot.path();
    ASSERT_TRUE(cdn.Start(logged));
    const std::string a = PatternedBytes(100000, 'a');
    Publish({{"a.txt", a}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    for (const std::string name : {"Update.txt", "a.txt", "c.txt"}) {
        release_.WriteFile("real/" + name, release_.ReadFile(name));
        release_.WriteFile(name, "<html>the redirect's own page</html>");
    }
    cdnRoot.WriteFile("b.txt", "beta");
    logged.locations = {
        NginxLocation::Redirect("/Update.txt", "/real/Update.txt", 302),
        NginxLocation::Redirect("/a.txt", "/real/a.txt", 301),
        NginxLocation::Redirect("/b.txt", cdn.BaseUrl() + "b.txt", 307),
        // Five hops, the most followed.
        NginxLocation::Redirect("/c.txt", "/c1"),
        NginxLocation::Redirect("/c1", "/c2"),
        NginxLocation::Redirect("/c2", "/c3"),
        NginxLocation::Redirect("/c3", "/c4"),
        NginxLocation::Redirect("/c4", "/real/c.txt"),
    };
    StartServer(logged);
    const std::string base =
        "http://vluser:vlsecret@127.0.0.1:" + std::to_string(server_.port()) + "/";

    // Off by default: the redirect's page is no manifest.
    WriteServerIni(base, "");
    RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 1) << run.stdoutText << run.stderrText;
    EXPECT_TRUE(Has(LogMessages(), "Update.txt from the server is not a manifest"));
    EXPECT_FALSE(prog_.Exists("a.txt"));

    WriteServerIni(base, "FollowRedirects = 1\r\n");
    run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_TRUE(Has(LogMessages(), "Following redirects (FollowRedirects in Config\\Server.ini)"));
    EXPECT_EQ(ProgramFile("Update.txt"), release_.ReadFile("real/Update.txt"));
    EXPECT_EQ(ProgramFile("a.txt"), a);
    EXPECT_EQ(ProgramFile("b.txt"), "beta");
    EXPECT_EQ(ProgramFile("c.txt"), "gamma");
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);

    // The credentials went to their own server, never to the CDN.
    const std::string log = server_.AccessLog();
    EXPECT_NE(log.find("\"GET /real/a.txt HTTP/1.1\" 200 100000"), std::string::npos) << log;
    EXPECT_NE(log.find("user=\"vluser\""), std::string::npos) << log;
    const std::string cdnLog = cdn.AccessLog();
    EXPECT_NE(cdnLog.find("\"GET /b.txt HTTP/1.1\" 200"), std::string::npos) << cdnLog;
    EXPECT_EQ(cdnLog.find("vluser"), std::string::npos) << cdnLog;
}

// A transfer through the proxy of Config\Proxy.ini goes on through it after
// a redirect to another server.
TEST_F(ServerTransfer, ARedirectedTransferStillGoesThroughTheProxy) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    TempDir cdnRoot{"vl-cdn"};
    NginxServer cdn;
    ASSERT_TRUE(cdn.Start({.root = cdnRoot.path()}));
    Publish({{"a.txt", "alpha"}});
    cdnRoot.WriteFile("Update.txt", release_.ReadFile("Update.txt"));
    NginxOptions options;
    options.locations = {NginxLocation::Redirect("/Update.txt", cdn.BaseUrl() + "Update.txt")};
    StartServer(options);
    SquidProxy squid;
    ASSERT_TRUE(squid.Start());
    prog_.WriteFile("Config/Proxy.ini", "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                                            std::to_string(squid.port()) + "\r\n");
    WriteServerIni(server_.BaseUrl(), "FollowRedirects = 1\r\n");
    const RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    const std::string target = cdn.BaseUrl() + "Update.txt";
    std::string squidLog;
    for (int i = 0; i < 50 && squidLog.find(target) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        squidLog = squid.AccessLog();
    }
    EXPECT_NE(squidLog.find(target), std::string::npos) << squidLog;
}

// Where a redirect may not lead: the run fails with one clear line, reads
// nothing there and leaves the program folder as it was.
TEST_F(ServerTransfer, RedirectsThatAreNotFollowed) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    TempDir pki{"vl-pki"};
    ASSERT_TRUE(MakeServerPki(pki));
    prog_.WriteFile("Config/ca.pem", pki.ReadFile("ca.pem"));
    TempDir plainRoot{"vl-plain"};
    NginxServer plain;  // what an https server must never send the updater to
    ASSERT_TRUE(plain.Start({.root = plainRoot.path()}));
    Publish({{"a.txt", "alpha"}});
    plainRoot.WriteFile("Update.txt", release_.ReadFile("Update.txt"));
    const std::string manifest = "the manifest of the failing run";
    const std::string notFollowed =
        "transfer error 1 (Unsupported protocol): a redirect led to a URL that the updater does "
        "not follow (only http and https, and from an https server only https)";
    const std::string tooMany =
        "transfer error 47 (Number of redirects hit maximum amount): the server redirected more "
        "than 5 times (a redirect loop, or a chain too long)";
    struct Case {
        std::string what;
        std::vector<NginxLocation> locations;
        bool https;
        std::string error;  // on standard error after "Updater.exe: "
    };
    std::vector<NginxLocation> six;
    for (int i = 0; i < 6; ++i) {
        six.push_back(NginxLocation::Redirect(i == 0 ? "/Update.txt" : "/s" + std::to_string(i),
                                              "/s" + std::to_string(i + 1)));
    }
    six.push_back(NginxLocation::Redirect("/s6", "/real.txt"));
    release_.WriteFile("real.txt", release_.ReadFile("Update.txt"));
    const Case cases[] = {
        {"a loop",
         {NginxLocation::Redirect("/Update.txt", "/loop"),
          NginxLocation::Redirect("/loop", "/Update.txt")},
         false,
         "Can't connect to server: " + tooMany},
        {"six hops", six, false, "Can't connect to server: " + tooMany},
        {"a local file",
         {NginxLocation::Redirect("/Update.txt", "file:///etc/passwd")},
         false,
         "Can't connect to server: " + notFollowed +
             " (Protocol \"file\" not supported or disabled in libcurl)"},
        {"ftp",
         {NginxLocation::Redirect("/Update.txt", "ftp://127.0.0.1/Update.txt")},
         false,
         "Can't connect to server: " + notFollowed +
             " (Protocol \"ftp\" not supported or disabled in libcurl)"},
        {"a listed file to a local file",
         {NginxLocation::Redirect("/a.txt", "file:///etc/passwd")},
         false,
         "Can't download file a.txt: " + notFollowed +
             " (Protocol \"file\" not supported or disabled in libcurl)"},
        {"https to http",
         {NginxLocation::Redirect("/Update.txt", plain.BaseUrl() + "Update.txt", 301)},
         true,
         "Can't connect to server: " + notFollowed +
             " (Protocol \"http\" not supported or disabled in libcurl)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Stop();
        NginxOptions options;
        options.locations = c.locations;
        if (c.https) {
            options.tlsCertificate = pki.Path("server.pem");
            options.tlsKey = pki.Path("server.key");
        }
        StartServer(options);
        prog_.WriteFile("Update.txt", manifest);
        WriteServerIni(
            server_.BaseUrl(),
            "FollowRedirects = 1\r\n" + std::string(c.https ? "CaFile = Config\\ca.pem\r\n" : ""));
        const std::vector<std::string> before = ProgramFolderBytes();
        const RunResult run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, 1) << run.stdoutText;
        EXPECT_NE(run.stderrText.find("Updater.exe: " + c.error + "\n"), std::string::npos)
            << run.stderrText;
        if (c.what.find("listed file") == std::string::npos) {
            EXPECT_EQ(ProgramFolderBytes(), before);
        } else {
            EXPECT_FALSE(prog_.Exists("a.txt"));
            EXPECT_FALSE(prog_.Exists("a.txt.vltmp"));
        }
        for (const std::string& bytes : ProgramFolderBytes()) {
            EXPECT_EQ(bytes.find("root:"), std::string::npos);
        }
    }
    EXPECT_EQ(plain.AccessLog(), "");
}

// MaxKiBps caps every transfer of the run, and the unattended run's four
// downloads at once together; a value that is no number is ignored, logged.
// Only lower bounds: a slow machine can never fail them.
TEST_F(ServerTransfer, MaxKiBpsCapsTheTransfersTogether) {
    StartServer();
    if (IsSkipped()) return;
    const std::string url = server_.BaseUrl();
    // A manifest of about 1 MiB fetched alone: the whole cap.
    std::string big;
    for (int i = 0; big.size() < (1u << 20); ++i) {
        big += ManifestLine(Md5("x"), "Data\\file-" + std::to_string(i) + ".bin");
    }
    release_.WriteFile("Update.txt", big);
    WriteServerIni(url, "MaxKiBps = 256\r\n");
    auto start = steady_clock::now();
    RunResult run = RunUpdater({"--check"});
    EXPECT_EQ(run.exitCode, 2) << run.stderrText;
    EXPECT_GE(steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(
        Has(LogMessages(),
            "Transfers receive at most 256 KiB/s together (MaxKiBps in Config\\Server.ini)"));

    // Four files of 384 KiB, fetched at once, share it.
    std::vector<std::pair<std::string, std::string>> files;
    for (char seed : {'a', 'b', 'c', 'd'}) {
        files.emplace_back(std::string(1, seed) + ".bin", PatternedBytes(384 * 1024, seed));
    }
    Publish(files);
    start = steady_clock::now();
    run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_GE(steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(ProgramFile("d.bin"), files[3].second);

    for (const std::string value : {"12k", "-5", "0x100", "1.5"}) {
        SCOPED_TRACE(value);
        WriteServerIni(url, "MaxKiBps = " + value + "\r\n");
        run = RunUpdater({"--check"});
        EXPECT_EQ(run.exitCode, 3) << run.stderrText;
        EXPECT_TRUE(Has(LogMessages(),
                        "Ignored MaxKiBps in Config\\Server.ini: not a whole number of KiB a "
                        "second; transfers are not capped"));
    }
}

}  // namespace
}  // namespace vltest
