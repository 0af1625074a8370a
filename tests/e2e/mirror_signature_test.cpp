// Signed releases with a mirror: the signature always comes from the server
// that gave the manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "signed_fixture.h"

namespace vltest {
namespace {

void CopyFolder(const TempDir& from, const TempDir& to) {
    std::filesystem::copy(from.path(), to.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

TEST_F(Signed, TheSignatureComesFromTheServerOfTheManifest) {
    Sign();
    TempDir mirrorFolder("vl-mirror1");
    CopyFolder(release_, mirrorFolder);
    NginxServer mirror;
    StartServerOn(mirror, mirrorFolder.path());
    if (IsSkipped()) return;

    // The primary cannot be reached: the mirror gives both.
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = http://127.0.0.1:1/\r\nMirror1 = " +
                                             mirror.BaseUrl() + "\r\n");
    RunResult result = RunUpdater({"--unattended"});
    EXPECT_EQ(result.exitCode, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    EXPECT_TRUE(Contains(LogMessages(), "Update.txt from mirror 1"));
    EXPECT_EQ(AnswersTo(mirror.AccessLog(), "Update.txt.minisig").size(), 1u);

    // The primary answers with a manifest it has no signature for; the
    // mirror's signature of the very same bytes is not asked for.
    Publish({{"a.txt", "alpha two"}});
    Sign();
    CopyFolder(release_, mirrorFolder);
    ASSERT_EQ(std::remove(release_.Path("Update.txt.minisig").c_str()), 0);
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server_.BaseUrl() +
                                             "\r\nMirror1 = " + mirror.BaseUrl() + "\r\n");
    const size_t asked = mirror.AccessLog().size();
    result = RunUpdater({"--check"});
    EXPECT_EQ(result.exitCode, 1) << result.stderrText;
    EXPECT_TRUE(Contains(LogMessages(),
                         "Release signature refused: Update.txt.minisig is missing (Download "
                         "error 22)"));
    EXPECT_EQ(mirror.AccessLog().size(), asked) << mirror.AccessLog();
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
}

}  // namespace
}  // namespace vltest
