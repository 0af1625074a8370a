// The Windows Updater.exe under Wine decodes compressed bodies: nginx sends
// the manifest and a file gzip-compressed, and a file redirected to a scripted
// server (FollowRedirects) comes zstd-compressed; every file arrives as its own
// bytes, and the requests named both encodings.
#include <zstd.h>

#include <string>

#include "scripted_server.h"
#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

std::string Zstd(const std::string& bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 19);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(ZSTD_isError(size) ? 0 : size);
    return out;
}

class EncodingWine : public WineUpdaterTest {};

TEST_F(EncodingWine, GzipAndZstdBodiesArriveAsTheFilesOwnBytes) {
    InstallUpdater();
    if (IsSkipped()) return;
    const std::string notes(60000, 'n');
    const std::string packed = PatternedBytes(4096, 'z') + std::string(60000, 'z');
    ScriptedServer cdn;
    ScriptedAnswer answer = ScriptedAnswer::Fixed(Zstd(packed));
    answer.headers = "Content-Encoding: zstd\r\n";
    cdn.Answer("/Data/packed.bin", answer);
    ASSERT_TRUE(cdn.Start());
    NginxOptions options;
    options.logRequestHeaders = true;
    options.serverDirectives = "gzip on; gzip_min_length 1; gzip_types *;";
    options.locations = {
        NginxLocation::Redirect("/Data/packed.bin", cdn.BaseUrl() + "Data/packed.bin")};
    StartServer(options);
    prog_.WriteFile("Config/Server.ini",
                    "[Server]\r\nUrl = " + nginx_.BaseUrl() + "\r\nFollowRedirects = 1\r\n");
    const std::string manifest = Publish({{"notes.txt", notes}, {"Data\\packed.bin", packed}});

    const RunResult run = Updater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText << LogLines();
    EXPECT_TRUE(ReadFileOrEmpty(prog_.Path("Update.txt")) == manifest);
    EXPECT_TRUE(ReadFileOrEmpty(prog_.Path("notes.txt")) == notes);
    EXPECT_TRUE(ReadFileOrEmpty(prog_.Path("Data/packed.bin")) == packed);
    EXPECT_EQ(cdn.Requests("/Data/packed.bin"), 1);

    // nginx compressed what it sent, because the requests asked for it.
    const std::string log = nginx_.AccessLog();
    const std::vector<std::string> answers = AnswersTo(log, "notes.txt");
    ASSERT_EQ(answers.size(), 1u) << log;
    EXPECT_LT(std::stoul(answers[0].substr(answers[0].find(' ') + 1)), notes.size()) << log;
    const size_t manifestLine = log.find("\"GET /Update.txt ");
    ASSERT_NE(manifestLine, std::string::npos) << log;
    const std::string line = log.substr(manifestLine, log.find('\n', manifestLine) - manifestLine);
    const size_t ae = line.find("ae=\"");
    ASSERT_NE(ae, std::string::npos) << line;
    const std::string encodings = line.substr(ae, line.find('"', ae + 4) - ae);
    EXPECT_NE(encodings.find("gzip"), std::string::npos) << line;
    EXPECT_NE(encodings.find("zstd"), std::string::npos) << line;
}

}  // namespace
}  // namespace vltest
