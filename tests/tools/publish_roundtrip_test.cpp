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

    const RunResult second = RunUpdater({"--unattended"});
    EXPECT_EQ(second.exitCode, 3) << second.stdoutText << second.stderrText;

    const RunResult verify = RunPublishTool({"--verify", prog_.path()});
    EXPECT_EQ(verify.exitCode, 0) << verify.stdoutText << verify.stderrText;
    EXPECT_EQ(verify.stdoutText, "");
}

}  // namespace
}  // namespace vltest
