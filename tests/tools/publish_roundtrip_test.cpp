// The publisher's half and the updater's half together: a folder published
// by vellacor-publish and served by nginx brings an empty program folder to
// the same bytes, after which nothing is left to update or to report.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "publish_tool.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

class PublishRoundTrip : public UpdaterTest {};

TEST_F(PublishRoundTrip, PublishedFolderInstallsByteForByte) {
    // The installed updater's own file: its line is recognised, and being
    // current it is not replaced.
    release_.WriteFile("Updater.exe", ReadFileBytes(VL_BUILD_DIR "/Updater.exe"));
    release_.WriteFile("Vellacor.exe", "the main program");
    release_.WriteFile("bin/Updater.exe", "a file that only shares the updater's name");
    release_.WriteFile("Sub Dir/My File.dat", "spaces become %20 in the URL");
    std::string large(300000, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) % 256);
    release_.WriteFile("data/deep/er/large.bin", large);
    // Punctuation that the manifest carries as it is; the URL must not turn
    // "%25" into "%", stop at "#" or start a query at "?".
    release_.WriteFile("odd/#1 at 100%25, ok;.txt", "0");
    release_.WriteFile("odd/a+b;c=d&e.txt", "1");
    release_.WriteFile("odd/[x]{y}.txt", "2");
    release_.WriteFile("odd/'~^`,@!$().txt", "3");
    release_.WriteFile("zero.bin", "");
    // Names beyond ASCII, in UTF-8: two, three and four bytes a character.
    release_.WriteFile(
        "Sch\xc3\xbcler/Gr\xc3\xbc\xc3\x9f"
        "e.txt",
        "4");
    release_.WriteFile("\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80 smile.dat", "5");
    fs::create_directories(release_.Path("empty/inner"));
    const RunResult publish = RunPublishTool({release_.path()});
    ASSERT_EQ(publish.exitCode, 0) << publish.stderrText;
    StartServer();

    const RunResult first = RunUpdater({"--unattended"});
    ASSERT_EQ(first.exitCode, 0) << first.stdoutText << first.stderrText
                                 << testing::PrintToString(LogMessages());

    std::set<std::string> expected;
    for (const std::string& path : TreeOf(release_.path())) {
        expected.insert(path);
        if (path.back() != '/') {
            EXPECT_EQ(ProgramFile(path), release_.ReadFile(path)) << path;
        }
    }
    for (const char* own : {"Config/", "Config/Server.ini", "Config/Update.ini", "Updater.log"}) {
        expected.insert(own);
    }
    const std::vector<std::string> installed = TreeOf(prog_.path());
    EXPECT_EQ(std::set<std::string>(installed.begin(), installed.end()), expected);

    // Escaped bytes on the wire, whatever the client's code page.
    EXPECT_NE(server_.AccessLog().find("\"GET /Sch%C3%BCler/Gr%C3%BC%C3%9Fe.txt HTTP/1.1\" 200"),
              std::string::npos)
        << server_.AccessLog();

    const RunResult second = RunUpdater({"--unattended"});
    EXPECT_EQ(second.exitCode, 3) << second.stdoutText << second.stderrText;

    const RunResult verify = RunPublishTool({"--verify", prog_.path()});
    EXPECT_EQ(verify.exitCode, 0) << verify.stdoutText << verify.stderrText;
    EXPECT_EQ(verify.stdoutText, "");
}

// A manifest that is not UTF-8 (here Latin-1) keeps its one byte per
// character: its byte E9 is "\u00e9", which this system names and requests
// in UTF-8.
TEST_F(PublishRoundTrip, AManifestNotInUTF8IsReadOneBytePerCharacter) {
    StartServer();
    if (IsSkipped()) return;
    release_.WriteFile("caf\xc3\xa9.txt", "latin");
    release_.WriteFile("Update.txt", ManifestLine(Md5("latin"), "caf\xe9.txt"));
    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText << testing::PrintToString(LogMessages());
    EXPECT_EQ(ProgramFile("caf\xc3\xa9.txt"), "latin");
}

}  // namespace
}  // namespace vltest
