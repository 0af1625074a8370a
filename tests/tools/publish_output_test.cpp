// What vellacor-publish writes: the exact bytes for a folder with the cases
// that matter, the longest line the updater still reads whole, and digests
// that agree with the updater's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/digest.h"
#include "engine/manifest.h"
#include "platform/text.h"
#include "publish_tool.h"
#include "temp_dir.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

TEST(PublishOutput, WritesEveryFileAndEmptyFolderSortedByPathBytes) {
    TempDir dir("vl-publish");
    dir.WriteFile("Update.txt", "old manifest\n");
    dir.WriteFile("Updater.exe", "updater v2\n");
    dir.WriteFile("bin/Updater.exe", "bin updater\n");
    dir.WriteFile("Sub Dir/My File.dat", "spaced\n");
    dir.WriteFile("Sub Dir/nested/deep.txt", "deep\n");
    dir.WriteFile("a-b.txt", "dash\n");
    dir.WriteFile("a/b.txt", "slash\n");
    dir.WriteFile("a_b.txt", "under\n");
    dir.WriteFile("Capital.txt", "capital\n");
    dir.WriteFile("zero.bin", "");
    fs::create_directories(dir.Path("empty"));
    fs::create_directories(dir.Path("Sub Dir/empty inner"));
    fs::create_symlink("Sub Dir/My File.dat", dir.Path("link.dat"));
    const std::vector<std::string> before = TreeOf(dir.path());

    const RunResult run = RunPublishTool({dir.path()});

    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // "\" sorts between "-" and "_"; capitals before small letters. A link
    // inside the folder carries its target's content; Update.txt is not listed.
    EXPECT_EQ(dir.ReadFile("Update.txt"),
              "ffb0347a836ff32dd3b3218cae1f15f7    Capital.txt\n"
              "692af2c35816dbf3f6eb6b191111d771    Sub Dir\\My File.dat\n"
              "d41d8cd98f00b204e9800998ecf8427e    Sub Dir\\empty inner\\.placeholder\n"
              "1b385affd7adb5a6283fef292b5df0f7    Sub Dir\\nested\\deep.txt\n"
              "0d8349be52279428d8b3739625ab5477    Updater.exe\n"
              "4b3819771135e00b75e4afda54be3184    a-b.txt\n"
              "ddd1f62423f2f658a815546c2f1e3f85    a\\b.txt\n"
              "b12eb505c077a659ce9892086626dbc6    a_b.txt\n"
              "2abacd53212e99372d68c2ff53edd2f2    bin\\Updater.exe\n"
              "d41d8cd98f00b204e9800998ecf8427e    empty\\.placeholder\n"
              "692af2c35816dbf3f6eb6b191111d771    link.dat\n"
              "d41d8cd98f00b204e9800998ecf8427e    zero.bin\n");
    EXPECT_EQ(TreeOf(dir.path()), before);  // nothing left beside it
    EXPECT_EQ(run.stdoutText, "");
}

// The updater reads at most 498 characters per line, the LF included: a path
// of 461 characters is the longest that comes back whole.
TEST(PublishOutput, LongestLineIsReadWholeByTheUpdater) {
    TempDir dir("vl-publish");
    const std::string path =
        std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(59, 'c');
    ASSERT_EQ(path.size(), 461u);
    dir.WriteFile(path, "x");

    const RunResult run = RunPublishTool({dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;

    vl::ManifestReader reader;
    ASSERT_TRUE(reader.Open(platform::FromUtf8(dir.Path("Update.txt"))));
    vl::ManifestPiece piece;
    ASSERT_TRUE(reader.Read(&piece));
    EXPECT_EQ(piece.text.size(), 498u);
    EXPECT_FALSE(piece.partOfLongLine);
    std::string expected = path;
    for (char& c : expected) c = c == '/' ? '\\' : c;
    EXPECT_EQ(vl::SplitManifestLine(piece).relativePath, platform::FromUtf8(expected));
    EXPECT_FALSE(reader.Read(&piece));
}

// Files are read in pieces; sizes around the piece size must give the digest
// the updater computes from the whole file.
TEST(PublishOutput, DigestsAgreeWithTheUpdatersOwn) {
    TempDir dir("vl-publish");
    const std::vector<size_t> sizes = {
        1, 255, (256u << 10) - 1, 256u << 10, (256u << 10) + 1, (3u << 20) + 7};
    for (const size_t size : sizes) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) % 251);
        dir.WriteFile("size" + std::to_string(size), bytes);
    }
    const RunResult run = RunPublishTool({dir.path()});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;

    const std::string manifest = dir.ReadFile("Update.txt");
    for (const size_t size : sizes) {
        const std::string name = "size" + std::to_string(size);
        std::u16string digest;
        ASSERT_EQ(vl::HashFile(platform::FromUtf8(dir.Path(name)), &digest),
                  vl::HashFileResult::Ok);
        EXPECT_NE(manifest.find(platform::ToUtf8(digest) + "    " + name + "\n"), std::string::npos)
            << name;
    }
}

TEST(PublishOutput, CommandLine) {
    TempDir dir("vl-publish");
    dir.WriteFile("file", "x");
    const RunResult help = RunPublishTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.stdoutText.find("vellacor-publish RELEASE_DIR"), std::string::npos);
    EXPECT_NE(help.stdoutText.find("vellacor-publish --verify RELEASE_DIR"), std::string::npos);
    EXPECT_NE(
        help.stdoutText.find("vellacor-publish --publish-and-sign SECRET_KEY_FILE RELEASE_DIR"),
        std::string::npos);
    EXPECT_NE(
        help.stdoutText.find("vellacor-publish [--patches-from OLD_RELEASE_DIR]... RELEASE_DIR"),
        std::string::npos);
    // Names in UTF-8 are published (the round trip installs them); only
    // other encodings are refused.
    EXPECT_EQ(help.stdoutText.find("not ASCII"), std::string::npos) << help.stdoutText;
    EXPECT_NE(help.stdoutText.find("not valid UTF-8"), std::string::npos) << help.stdoutText;

    // The key comes right after its option: the folder first is no command.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"--frobnicate", dir.path()},
        {dir.path(), dir.path()},
        {"--verify"},
        {"--sign", dir.path()},
        {"--publish-and-sign", dir.path()},
        {dir.path(), "--sign", dir.Path("file")},
        {"--patches-from", dir.path()},
        {dir.path(), "--patches-from", dir.path()},
        {"--patches-from", dir.path(), "--sign", dir.Path("file"), dir.path()},
        {"--publish-and-sign", dir.Path("file"), "--publish-and-sign", dir.Path("file"),
         dir.path()},
        {"--patches-from", dir.path(), "--verify", dir.path()},
    };
    for (const auto& args : wrong) {
        const RunResult run = RunPublishTool(args);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(run.stderrText.find("--help"), std::string::npos) << testing::PrintToString(args);
    }
    EXPECT_FALSE(dir.Exists("Update.txt"));
}

}  // namespace
}  // namespace vltest
