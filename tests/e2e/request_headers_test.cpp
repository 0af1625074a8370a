// What the updater's requests say about themselves, seen by a real nginx:
// its name and revision, that it takes compressed bodies (and decodes them),
// and that routine requests leave caching to the server, also through a
// real squid.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "runtime/revision.h"
#include "squid_proxy.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

std::string Gzip(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(bytes.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class RequestHeaders : public UpdaterTest {};

// gzip_static always: the stored .gz goes out compressed whatever the request
// says. Undecoded, the manifest read as garbage and the run "found nothing".
TEST_F(RequestHeaders, AServerThatAlwaysCompressesStillDeliversTheFiles) {
    NginxOptions options;
    options.logRequestHeaders = true;
    options.serverDirectives =
        "gzip on; gzip_min_length 1; gzip_types text/plain application/octet-stream; "
        "gzip_static always;";
    StartServer(options);
    if (IsSkipped()) return;
    const std::string text(5000, 't');
    Publish({{"notes.txt", text}, {"Data\\plain.bin", "never compressed by nginx"}});
    release_.WriteFile("Update.txt.gz", Gzip(release_.ReadFile("Update.txt")));
    release_.WriteFile("notes.txt.gz", Gzip(text));

    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("Update.txt"), release_.ReadFile("Update.txt"));
    EXPECT_EQ(ProgramFile("notes.txt"), text);
    EXPECT_EQ(ProgramFile("Data/plain.bin"), "never compressed by nginx");
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);

    const std::string log = server_.AccessLog();
    EXPECT_NE(log.find("\"GET /Update.txt HTTP/1.1\" 200"), std::string::npos) << log;
    EXPECT_NE(log.find("ua=\"Vellacor-Updater/" VL_STRINGIZE(VL_REVISION) "\""), std::string::npos)
        << log;
    EXPECT_EQ(log.find("ae=\"-\""), std::string::npos) << "a request without Accept-Encoding\n"
                                                       << log;
}

// Routine requests leave caching to what the server says; only a body that
// failed its digest is asked for past the caches (see the resume tests).
TEST_F(RequestHeaders, RoutineRequestsLeaveCachingToTheServer) {
    if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    NginxOptions options;
    options.logRequestHeaders = true;
    StartServer(options);
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    SquidProxy squid;
    ASSERT_TRUE(squid.Start());
    prog_.WriteFile("Config/Proxy.ini", "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                                            std::to_string(squid.port()) + "\r\n");
    const RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    const std::string log = server_.AccessLog();
    for (const char* path : {"/Update.txt", "/a.txt"}) {
        const auto at = log.find(std::string("\"GET ") + path + " HTTP/1.1\"");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(line.find("no-cache"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace vltest
