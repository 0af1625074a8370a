// The listing a completed update sweeps for leftovers: every file below the
// working directory, and nothing reached through a link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/path.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FileWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    std::vector<std::u16string> Listed() const {
        std::vector<std::u16string> files = platform::ListFilesInside();
        std::sort(files.begin(), files.end());
        return files;
    }

    vltest::TempDir dir_;

  private:
    fs::path previous_;
};

TEST_F(FileWalk, ListsEveryFileBelowByItsRelativePath) {
    dir_.WriteFile("top.txt", "1");
    dir_.WriteFile("a/b/deep.bin.vltmp", "2");
    // Through the program's own wide names: the test's narrow ones are not
    // UTF-8 everywhere.
    ASSERT_TRUE(platform::CreateFolderChain(u"Donn\u00e9es"));
    ASSERT_TRUE(platform::File::CreateAlways(u"Donn\u00e9es\\caf\u00e9 au lait.txt").IsOpen());
    fs::create_directories(dir_.Path("empty/folder"));
    const std::vector<std::u16string> expected = {u"Donn\u00e9es\\caf\u00e9 au lait.txt",
                                                  u"a\\b\\deep.bin.vltmp", u"top.txt"};
    EXPECT_EQ(Listed(), expected);
}

// A link is a way out of the program folder: neither followed nor listed.
TEST_F(FileWalk, LinksAreNeitherFollowedNorListed) {
    vltest::TempDir outside;
    outside.WriteFile("secret.vltmp", "not ours");
    dir_.WriteFile("mine.txt", "1");
    std::error_code error;
    fs::create_directory_symlink(outside.path(), dir_.Path("out"), error);
    if (error) GTEST_SKIP() << "no links here: " << error.message();
    fs::create_symlink(outside.Path("secret.vltmp"), dir_.Path("link.vltmp"), error);
    const std::vector<std::u16string> expected = {u"mine.txt"};
    EXPECT_EQ(Listed(), expected);
}

}  // namespace
