// The durable and link-free file steps on the real Windows services: the
// share modes keep a replacement off a file our reader holds, and the swap
// of a program keeps the old one under the backup name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/working_directory.h"
#include "temp_dir.h"

namespace {

class FileStepsWin : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::CaptureModulePath();
        wchar_t previous[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, previous);
        previous_ = previous;
        previousFolder_ = platform::ModuleFolder();
        ASSERT_TRUE(platform::SetWorkingDirectory(platform::FromUtf8(dir_.path())));
    }
    void TearDown() override { SetCurrentDirectoryW(previous_.c_str()); }

    vltest::TempDir dir_;
    std::wstring previous_;
    std::u16string previousFolder_;
};

TEST_F(FileStepsWin, MoveReplacingWaitsForOurReaderAndFlushes) {
    dir_.WriteFile("Update.txt", "old");
    platform::File staged = platform::File::CreateAlways(u"Update.txt.vltmp");
    ASSERT_TRUE(staged.IsOpen());
    size_t written = 0;
    ASSERT_TRUE(staged.Write("new", 3, &written));
    EXPECT_TRUE(staged.FlushToDisk());
    staged.Close();
    {
        platform::File reader = platform::File::OpenForReading(u"Update.txt");
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_FALSE(platform::MoveFileReplacing(u"Update.txt.vltmp", u"Update.txt"));
        EXPECT_EQ(dir_.ReadFile("Update.txt"), "old");
    }
    EXPECT_TRUE(platform::MoveFileReplacing(u"Update.txt.vltmp", u"Update.txt"));
    EXPECT_EQ(dir_.ReadFile("Update.txt"), "new");
    EXPECT_FALSE(dir_.Exists("Update.txt.vltmp"));

    // The writer places or drops the file it still holds; nobody else of
    // ours may replace a file while its writer holds it.
    platform::File held = platform::File::CreateAlways(u"a.vltmp");
    ASSERT_TRUE(held.IsOpen());
    ASSERT_TRUE(held.Write("held", 4, &written));
    EXPECT_TRUE(platform::MoveFileReplacing(u"a.vltmp", u"a"));
    platform::File dropped = platform::File::CreateAlways(u"b.vltmp");
    ASSERT_TRUE(dropped.IsOpen());
    EXPECT_TRUE(platform::DeleteFileInside(u"b.vltmp"));
    dropped.Close();
    EXPECT_FALSE(dir_.Exists("b.vltmp"));
    dir_.WriteFile("c", "c");
    EXPECT_FALSE(platform::MoveFileReplacing(u"c", u"a"));
    held.Close();
    EXPECT_EQ(dir_.ReadFile("a"), "held");
    ASSERT_TRUE(platform::CreateFolder(u"folder"));
    dir_.WriteFile("x", "1");
    EXPECT_FALSE(platform::MoveFileReplacing(u"x", u"folder"));
}

TEST_F(FileStepsWin, FoldersInsideAreMadeAndFilesDeleted) {
    EXPECT_TRUE(platform::CreateFolderChainInside(u"a\\b c\\d"));
    EXPECT_TRUE(platform::IsFolder(u"a\\b c\\d"));
    EXPECT_FALSE(platform::IsLinkOnPath(u"a\\b c\\d"));
    dir_.WriteFile("a/file", "x");
    EXPECT_FALSE(platform::CreateFolderChainInside(u"a\\file\\e"));
    EXPECT_TRUE(platform::DeleteFileInside(u"a\\file"));
    EXPECT_FALSE(dir_.Exists("a/file"));
    EXPECT_FALSE(platform::DeleteFileInside(u"a\\file"));
}

TEST_F(FileStepsWin, SwapKeepsTheOldFileAsBackup) {
    dir_.WriteFile("Updater.exe", "old program");
    dir_.WriteFile("Updater.exe.new", "new program");
    dir_.WriteFile("Updater.exe.old", "older backup");
    ASSERT_TRUE(
        platform::SwapInReplacement(u"Updater.exe", u"Updater.exe.new", u"Updater.exe.old"));
    EXPECT_EQ(dir_.ReadFile("Updater.exe"), "new program");
    EXPECT_EQ(dir_.ReadFile("Updater.exe.old"), "old program");
    EXPECT_FALSE(dir_.Exists("Updater.exe.new"));
    // Nothing to swap in: the program stays as it is.
    EXPECT_FALSE(platform::SwapInReplacement(u"Updater.exe", u"missing.new", u"Updater.exe.old"));
    EXPECT_EQ(dir_.ReadFile("Updater.exe"), "new program");
}

// The real case: the program swapped out is running. A running program can
// be renamed but not replaced, so the swap must go by its backup name.
TEST_F(FileStepsWin, SwapReplacesARunningProgram) {
    const std::u16string holder = platform::JoinPath(previousFolder_, u"vl_instance_holder.exe");
    ASSERT_TRUE(CopyFileW(reinterpret_cast<const wchar_t*>(holder.c_str()), L"Updater.exe", TRUE));
    dir_.WriteFile("Updater.exe.new", "new program");
    platform::ProcessId pid = 0;
    ASSERT_TRUE(platform::StartProcess(platform::FromUtf8(dir_.Path("Updater.exe")),
                                       {u"0x1", platform::FromUtf8(dir_.Path("stop"))}, &pid));
    Sleep(300);
    EXPECT_TRUE(
        platform::SwapInReplacement(u"Updater.exe", u"Updater.exe.new", u"Updater.exe.old"));
    EXPECT_EQ(dir_.ReadFile("Updater.exe"), "new program");
    EXPECT_TRUE(dir_.Exists("Updater.exe.old"));
    dir_.WriteFile("stop", "");
    EXPECT_EQ(platform::WaitForProcess(pid), 0);
}

}  // namespace
