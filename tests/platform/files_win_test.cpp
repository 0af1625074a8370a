// Paths, files and the protected secret on the real Windows services.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/user_secret.h"
#include "temp_dir.h"

namespace {

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

TEST(PathWin, DriveRootsStay) {
    // The last component goes together with its backslash, except at a root: "C:" alone would mean
    // the current folder of that drive.
    EXPECT_EQ(platform::RemoveFileSpec(u"C:\\a\\b.exe"), u"C:\\a");
    EXPECT_EQ(platform::RemoveFileSpec(u"C:\\b.exe"), u"C:\\");
    EXPECT_EQ(platform::RemoveFileSpec(u"b.exe"), u"");
    EXPECT_EQ(platform::CanonicalizePath(u"C:\\a\\.\\b\\..\\c"), u"C:\\a\\c");
    // A ".." at the root has nothing to remove and is dropped, so the path cannot climb above the
    // drive.
    EXPECT_EQ(platform::CanonicalizePath(u"C:\\..\\x"), u"C:\\x");
    // Forward slashes come out as backslashes, and a relative path stays relative.
    EXPECT_EQ(platform::CanonicalizePath(u"a/b/../c"), u"a\\c");
}

// Notepad's "ANSI" is the system's code page; UTF-8 and the marked forms
// still come first, so text valid in both is read as UTF-8.
TEST(TextWin, SettingsTextFallsBackToTheAnsiCodePage) {
    ASSERT_EQ(GetACP(), 1252u) << "the cases below are written for Windows-1252";
    std::u16string text;
    // E9 followed by a space is not valid UTF-8, so the whole text is read by the code page, where
    // E9 is U+00E9 and 80 is the euro sign.
    ASSERT_TRUE(platform::DecodeSettingsText("caf\xE9 \x80", &text));
    EXPECT_EQ(text, u"caf\u00E9 \u20AC");
    // These two bytes would also be valid in Windows-1252, as two characters. Getting one shows
    // that UTF-8 is tried first.
    ASSERT_TRUE(platform::DecodeSettingsText("caf\xC3\xA9", &text));
    EXPECT_EQ(text, u"caf\u00E9");
    // FF FE marks UTF-16, and the single byte after it is half a character: that fails instead of
    // falling back to the code page. The literal is split because the letter a would otherwise be
    // read as part of the hex escape.
    EXPECT_FALSE(platform::DecodeSettingsText(std::string("\xFF\xFE"
                                                          "a",
                                                          3),
                                              &text));
}

TEST(CommandLineWin, TheTailIsWhatFollowsTheProgram) {
    platform::CaptureCommandLine(0, nullptr);
    const std::u16string line = platform::CommandLine();
    const std::u16string tail = platform::CommandLineTail();
    // Must hold before the next line, where a longer tail would make the unsigned subtraction wrap
    // around.
    ASSERT_LE(tail.size(), line.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    const auto parts = platform::SplitCommandLine(line);
    ASSERT_FALSE(parts.empty());
    EXPECT_NE(parts[0].find(u"platform_test"), std::u16string::npos);
}

// Names its files by their path in the temporary folder, so unlike tests on bare names it leaves
// the process's working directory alone.
class FileSharingWin : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    std::u16string Path(const std::string& rel) { return U(dir_.Path(rel)); }
};

TEST_F(FileSharingWin, WriterHoldsTheFileAgainstOurReadersAndWriters) {
    dir_.WriteFile("f.bin", "old content");
    platform::File writer = platform::File::CreateAlways(Path("f.bin"));
    ASSERT_TRUE(writer.IsOpen());
    // The writer is still open here, so both a second writer and a reader are refused until its
    // Close below.
    EXPECT_FALSE(platform::File::CreateAlways(Path("f.bin")).IsOpen());
    EXPECT_FALSE(platform::File::OpenForReading(Path("f.bin")).IsOpen());
    size_t written = 0;
    EXPECT_TRUE(writer.Write("new", 3, &written));
    EXPECT_EQ(written, 3u);
    writer.Close();
    // Three bytes replace eleven: opening the writer emptied the file, so no tail of the old
    // content is left.
    EXPECT_EQ(dir_.ReadFile("f.bin"), "new");
    platform::File reader = platform::File::OpenForReading(Path("f.bin"));
    ASSERT_TRUE(reader.IsOpen());
    std::uint64_t size = 0;
    EXPECT_TRUE(reader.GetSize(&size));
    EXPECT_EQ(size, 3u);
}

TEST_F(FileSharingWin, ReadersShareAndKeepWritersOut) {
    dir_.WriteFile("f.bin", "keep me");
    platform::File reader1 = platform::File::OpenForReading(Path("f.bin"));
    platform::File reader2 = platform::File::OpenForReading(Path("f.bin"));
    ASSERT_TRUE(reader1.IsOpen());
    EXPECT_TRUE(reader2.IsOpen());
    // The refused open must not empty the file either, which the content check below confirms.
    EXPECT_FALSE(platform::File::CreateAlways(Path("f.bin")).IsOpen());
    EXPECT_FALSE(platform::ReplaceFileContent(Path("f.bin"), "x"));
    EXPECT_EQ(dir_.ReadFile("f.bin"), "keep me");
    ASSERT_TRUE(platform::CreateFolder(Path("folder")));
    EXPECT_FALSE(platform::File::OpenForReading(Path("folder")).IsOpen());
}

TEST_F(FileSharingWin, ReplaceFolderAndRename) {
    // The parent folder does not exist, and a rewrite does not create it.
    EXPECT_FALSE(platform::ReplaceFileContent(Path("missing\\f.ini"), "x"));
    dir_.WriteFile("f.ini", "old");
    ASSERT_TRUE(platform::ReplaceFileContent(Path("f.ini"), "new"));
    EXPECT_EQ(dir_.ReadFile("f.ini"), "new");

    ASSERT_TRUE(platform::CreateFolderChain(Path("a\\b\\c")));
    EXPECT_TRUE(platform::IsFolder(Path("a/b/c")));
    // A chain that already exists counts as success, so callers need not look first.
    EXPECT_TRUE(platform::CreateFolderChain(Path("a\\b\\c")));
    dir_.WriteFile("x", "1");
    dir_.WriteFile("y", "2");
    // The refused move leaves x in place, which is why the next one can still rename it.
    EXPECT_FALSE(platform::MoveFileNoReplace(Path("x"), Path("y")));
    EXPECT_TRUE(platform::MoveFileNoReplace(Path("x"), Path("z")));
    EXPECT_TRUE(platform::DeleteFileAt(Path("z")));
    // Deleting is for files: a folder is refused.
    EXPECT_FALSE(platform::DeleteFileAt(Path("a")));
    EXPECT_TRUE(platform::PathExists(Path("y")));
    EXPECT_FALSE(platform::PathExists(Path("x")));
}

// A rewrite killed before its rename leaves its companion: the next rewrite
// removes it, but not one that a writer still holds, nor another file's.
TEST_F(FileSharingWin, ARewriteRemovesTheCompanionsAKilledOneLeft) {
    dir_.WriteFile("Update.ini", "old");
    dir_.WriteFile("Update.ini.vltmp-123456", "cut");
    dir_.WriteFile("Update.ini.vltmp-987", "being written");
    dir_.WriteFile("Proxy.ini.vltmp-123456", "other");
    // The open handle is what sets this companion apart from the abandoned one, as their names
    // have the same form.
    const platform::File writer = platform::File::CreateAlways(Path("Update.ini.vltmp-987"));
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(platform::ReplaceFileContent(Path("Update.ini"), "new"));
    EXPECT_EQ(dir_.ReadFile("Update.ini"), "new");
    EXPECT_FALSE(dir_.Exists("Update.ini.vltmp-123456"));
    EXPECT_TRUE(dir_.Exists("Update.ini.vltmp-987"));
    EXPECT_TRUE(dir_.Exists("Proxy.ini.vltmp-123456"));
}

TEST(UserSecretWin, RoundTripAndTamperedBytes) {
    std::string sealed;
    ASSERT_EQ(platform::ProtectUserSecret("pa55 w\xC3\xB6rd", &sealed),
              platform::UserSecretResult::Ok);
    // Only the readable part of the secret is searched for, to show that it is not stored as plain
    // text.
    EXPECT_EQ(sealed.find("pa55"), std::string::npos);
    std::string plain;
    ASSERT_EQ(platform::UnprotectUserSecret(sealed, &plain), platform::UserSecretResult::Ok);
    EXPECT_EQ(plain, "pa55 w\xC3\xB6rd");
    // Bytes that were never protected are reported as damaged, the same result as for a changed
    // value.
    EXPECT_EQ(platform::UnprotectUserSecret("not protected", &plain),
              platform::UserSecretResult::Damaged);
    // Wine's data protection keeps no integrity check; Windows refuses a
    // changed value.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "Wine does not check the integrity of protected data";
    }
    std::string tampered = sealed;
    // Flips one bit of the middle byte, so the value surely differs while its length stays the
    // same.
    tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x40);
    EXPECT_EQ(platform::UnprotectUserSecret(tampered, &plain), platform::UserSecretResult::Damaged);
}

}  // namespace
