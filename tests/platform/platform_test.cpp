/*
 * Checks the platform layer's text, path, command line and file functions, largely with tables of
 * inputs and expected results. The command line test captures an argv, reads it back as one string
 * and splits it again. The module path and the captured command line are process-wide state, so a
 * test sets them before reading them, and the path test captures the module path again after
 * overriding it. The file tests work in a temporary folder of their own, given by the FileSharing
 * fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

// Text that cannot be converted is replaced, not refused: a lone surrogate becomes a question mark
// in UTF-8, and a faulty byte becomes U+FFFD in UTF-16.
TEST(Text, Utf8RoundTripAndFaults) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(platform::ToUtf8(c.utf16), c.utf8);
    }
    EXPECT_EQ(platform::ToUtf8(std::u16string(1, u'\xD800')), "?");
    // The literal is split because a hex escape takes in every hex digit that follows, so \xFFb
    // would be read as one character.
    EXPECT_EQ(platform::FromUtf8("a\xFF"
                                 "b"),
              u"a\uFFFDb");
    // Decoded loosely, these two bytes would give a NUL. Each byte gets its own replacement
    // instead.
    EXPECT_EQ(platform::FromUtf8("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong form
}

TEST(Text, SettingsTextInNotepadsEncodingsAndNothingElse) {
    struct Case {
        const char* name;
        // Inputs with zero bytes are built with an explicit length, since a plain literal would
        // end at the first zero. The mark takes 2 bytes and two UTF-16 units take 4, hence the 6.
        std::string bytes;
        const char16_t* text;  // nullptr: not read
    };
    // A byte order mark picks the encoding, and text without one must be UTF-8. In the pair case
    // the bytes 3D D8 00 DE are the little-endian units D83D and DE00, which make U+1F600.
    const Case cases[] = {
        {"empty", "", u""},
        {"UTF-8", "caf\xC3\xA9", u"caf\u00E9"},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         u"caf\u00E9"},
        {"UTF-16 little-endian",
         std::string("\xFF\xFE"
                     "c\0\xE9\0",
                     6),
         u"c\u00E9"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0c\0\xE9", 6), u"c\u00E9"},
        {"UTF-16 pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), u"\U0001F600"},
        {"UTF-16 lone surrogate",
         std::string("\xFF\xFE\x3D\xD8"
                     "a\0",
                     6),
         nullptr},
        {"UTF-16 odd length",
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         nullptr},
        {"UTF-16 with a NUL",
         std::string("\xFF\xFE"
                     "a\0\0\0",
                     6),
         nullptr},
        {"UTF-8 mark, then not UTF-8",
         "\xEF\xBB\xBF"
         "caf\xE9",
         nullptr},
        {"a NUL without a mark", std::string("a\0b", 3), nullptr},
        // Here the ANSI code page is UTF-8, so Latin-1 is in none of the forms.
        {"Latin-1", "caf\xE9", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty to show that a refused input clears the output and does not leave the
        // earlier text in it.
        std::u16string text = u"left over";
        const bool read = platform::DecodeSettingsText(c.bytes, &text);
        EXPECT_EQ(read, c.text != nullptr);
        EXPECT_EQ(text, c.text != nullptr ? std::u16string(c.text) : std::u16string());
    }
}

TEST(Text, OnlyTheLettersAToZChangeCase) {
    struct Case {
        std::u16string text;
        std::u16string lower;
    };
    const Case cases[] = {
        {u"Config\\Update.INI", u"config\\update.ini"},
        {u"@[`{", u"@[`{"},                              // beside A-Z and a-z
        {u"\u00C4\u0130\u0141", u"\u00C4\u0130\u0141"},  // other letters; U+0141 ends in 0x41
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ToLowerAscii(c.text), c.lower);
        EXPECT_TRUE(platform::EqualsIgnoringAsciiCase(c.text, c.lower));
        // The UTF-8 overload must agree. Bytes of letters outside ASCII are all 0x80 or above, so
        // they stay as they are.
        EXPECT_EQ(platform::ToLowerAscii(platform::ToUtf8(c.text)), platform::ToUtf8(c.lower));
    }
    // These two differ by 0x20, just as A and a do, so a comparison that ignores that bit without
    // a range check would call them equal.
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(u"\u0141", u"\u0161"));
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase("Update.txt", "Update.tx"));
}

TEST(Path, RemoveFileSpecAndCanonicalize) {
    // The cut is at the last separator of either kind. The root keeps its slash, and a bare name
    // leaves nothing.
    EXPECT_EQ(platform::RemoveFileSpec(u"/a/b/Updater.exe"), u"/a/b");
    EXPECT_EQ(platform::RemoveFileSpec(u"/a\\sub\\file.dat"), u"/a\\sub");
    EXPECT_EQ(platform::RemoveFileSpec(u"/file"), u"/");
    EXPECT_EQ(platform::RemoveFileSpec(u"file"), u"");

    // Backslashes become slashes, a dot is dropped, and a double dot removes the part before it: x
    // goes here, leaving /prog/sub/y. Above the root it is dropped; in a relative path with
    // nothing left to remove it stays, as in ../b.
    EXPECT_EQ(platform::CanonicalizePath(u"/prog\\sub\\.\\x\\..\\y"), u"/prog/sub/y");
    EXPECT_EQ(platform::CanonicalizePath(u"/prog/../../etc"), u"/etc");
    EXPECT_EQ(platform::CanonicalizePath(u"a\\..\\..\\b"), u"../b");
    EXPECT_EQ(platform::NativePath(u"sub\\dir\\f.txt"), "sub/dir/f.txt");
}

// On this platform a backslash is a legal character in a folder name. Joining therefore turns the
// backslashes of the relative part and leaves those of the folder, and NativePath must not undo
// that for the joined path.
TEST(Path, TheProgramFoldersOwnNameIsNeverRewritten) {
    struct Case {
        std::u16string folder, relative, joined;
    };
    const Case cases[] = {
        {u"/opt/a\\b", u"Config\\Server.ini", u"/opt/a\\b/Config/Server.ini"},
        {u"/opt/say \"hi\"\tx", u"Updater.log", u"/opt/say \"hi\"\tx/Updater.log"},
        {u"/", u"Config\\Proxy.ini", u"/Config/Proxy.ini"},
        {u"/opt/p", u"", u"/opt/p"},
    };
    for (const Case& c : cases) {
        const std::u16string joined = platform::JoinPath(c.folder, c.relative);
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(platform::NativePath(joined), platform::ToUtf8(c.joined));
    }
    platform::OverrideModulePath(u"/opt/a\\b/Updater.exe");
    EXPECT_EQ(platform::ModuleFolder(), u"/opt/a\\b");
    platform::OverrideModulePath(u"/Updater.exe");
    EXPECT_EQ(platform::ModuleFolder(), u"/");
    // Ends the override, which would otherwise stay in force for later tests in this process.
    platform::CaptureModulePath();
}

TEST(CommandLine, ArgumentsSurviveQuotingAndSplitting) {
    std::string a0 = "prog";
    std::string a1 = "--auto";
    std::string a2 = "two words";
    std::string a3 = "say \"hi\"";
    // A trailing backslash could escape a closing quote, and the empty argument after it would
    // vanish without quotes of its own.
    std::string a4 = "C:\\dir\\";
    std::string a5 = "";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
    platform::CaptureModulePath();
    platform::CaptureCommandLine(6, argv);
    const std::vector<std::u16string> parts = platform::SplitCommandLine(platform::CommandLine());
    ASSERT_EQ(parts.size(), 6u);
    // The program part is the captured module path, not the "prog" given in argv.
    EXPECT_EQ(parts[0], platform::ModulePath());
    EXPECT_EQ(parts[1], u"--auto");
    EXPECT_EQ(parts[2], u"two words");
    EXPECT_EQ(parts[3], u"say \"hi\"");
    EXPECT_EQ(parts[4], u"C:\\dir\\");
    EXPECT_EQ(parts[5], u"");
    // 6 characters for --auto, a space, and 11 for the quoted words make 18. The tail leaves out
    // the program part.
    EXPECT_EQ(platform::CommandLineTail().substr(0, 18), u"--auto \"two words\"");

    // The program part is taken as written, quotes only grouping.
    const auto quoted = platform::SplitCommandLine(u"\"/my dir/Updater.exe\" --restart");
    ASSERT_EQ(quoted.size(), 2u);
    EXPECT_EQ(quoted[0], u"/my dir/Updater.exe");
    EXPECT_EQ(quoted[1], u"--restart");
    EXPECT_EQ(platform::QuotePathSpaces(u"/my dir/x"), u"\"/my dir/x\"");
    EXPECT_EQ(platform::QuotePathSpaces(u"/dir/x"), u"/dir/x");
}

class FileSharing : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    std::u16string Path(const std::string& rel) { return U(dir_.Path(rel)); }
};

TEST_F(FileSharing, WriterHoldsTheFileAlone) {
    dir_.WriteFile("f.bin", "old content");
    platform::File writer = platform::File::CreateAlways(Path("f.bin"));
    ASSERT_TRUE(writer.IsOpen());
    // Both attempts come from the process that already has the file open, so the hold belongs to
    // the opening and not to the process.
    EXPECT_FALSE(platform::File::CreateAlways(Path("f.bin")).IsOpen());
    EXPECT_FALSE(platform::File::OpenForReading(Path("f.bin")).IsOpen());
    writer.Close();
    EXPECT_EQ(dir_.ReadFile("f.bin"), "");  // emptied once it was ours
    EXPECT_TRUE(platform::File::OpenForReading(Path("f.bin")).IsOpen());
}

// A writer must get hold of the file before emptying it; emptying on open would destroy the
// content even when the writer is then refused.
TEST_F(FileSharing, RefusedWriterLeavesContentAndReadersShare) {
    dir_.WriteFile("f.bin", "keep me");
    platform::File reader1 = platform::File::OpenForReading(Path("f.bin"));
    platform::File reader2 = platform::File::OpenForReading(Path("f.bin"));
    ASSERT_TRUE(reader1.IsOpen());
    EXPECT_TRUE(reader2.IsOpen());
    EXPECT_FALSE(platform::File::CreateAlways(Path("f.bin")).IsOpen());
    EXPECT_EQ(dir_.ReadFile("f.bin"), "keep me");
    EXPECT_FALSE(platform::File::OpenForReading(Path("")).IsOpen());
    mkdir(dir_.Path("folder").c_str(), 0700);
    // POSIX lets a folder be opened for reading, so refusing one takes a check of its own.
    EXPECT_FALSE(platform::File::OpenForReading(Path("folder")).IsOpen());
}

TEST_F(FileSharing, ExecutableNamesAreCreatedRunnable) {
    // The .exe may be in either case and need not come last: the first two names get the owner's
    // execute bit, data.bin does not.
    for (const char* name : {"Updater.exe.new", "Vellacor.EXE", "data.bin"}) {
        ASSERT_TRUE(platform::File::CreateAlways(Path(name)).IsOpen());
        struct stat st {};
        ASSERT_EQ(stat(dir_.Path(name).c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & S_IXUSR) != 0, std::string(name) != "data.bin") << name;
    }
}

TEST_F(FileSharing, ReplaceFileContent) {
    // A missing parent folder is a failure and is not created on the way.
    EXPECT_FALSE(platform::ReplaceFileContent(Path("missing/f.ini"), "x"));
    EXPECT_FALSE(dir_.Exists("missing"));

    dir_.WriteFile("f.ini", "old");
    chmod(dir_.Path("f.ini").c_str(), 0640);
    ASSERT_TRUE(platform::ReplaceFileContent(Path("f.ini"), "new"));
    EXPECT_EQ(dir_.ReadFile("f.ini"), "new");
    struct stat st {};
    ASSERT_EQ(stat(dir_.Path("f.ini").c_str(), &st), 0);
    // New content must keep the mode the file had, here 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    platform::File writer = platform::File::CreateAlways(Path("held.ini"));
    ASSERT_TRUE(writer.IsOpen());
    // A file held by a writer is refused, as a second writer would be.
    EXPECT_FALSE(platform::ReplaceFileContent(Path("held.ini"), "x"));
}

TEST_F(FileSharing, FoldersAndRenames) {
    const std::u16string chain = platform::JoinPath(U(dir_.path()), u"a\\b\\c");
    ASSERT_TRUE(platform::CreateFolderChain(chain));
    EXPECT_TRUE(platform::IsFolder(Path("a/b/c")));
    EXPECT_TRUE(platform::CreateFolderChain(chain));  // exists: fine
    // Unlike the chain call, creating a single folder reports an existing one as a failure.
    EXPECT_FALSE(platform::CreateFolder(Path("a")));

    dir_.WriteFile("x", "1");
    dir_.WriteFile("y", "2");
    // POSIX rename would silently replace y, so this refusal has to come from the function itself.
    EXPECT_FALSE(platform::MoveFileNoReplace(Path("x"), Path("y")));
    EXPECT_EQ(dir_.ReadFile("y"), "2");
    EXPECT_TRUE(platform::MoveFileNoReplace(Path("x"), Path("z")));
    EXPECT_FALSE(dir_.Exists("x"));
    EXPECT_TRUE(platform::DeleteFileAt(Path("z")));
    EXPECT_FALSE(platform::DeleteFileAt(Path("a")));  // folders are not files
}

}  // namespace
