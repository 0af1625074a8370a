// The rules that keep a hostile manifest from reaching outside what it may
// name: Windows path hazards, malformed and forbidden lines, and bodies that
// are no manifest at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/manifest.h"
#include "engine/manifest_rules.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

// Lowercase on purpose, since capital hex digits are refused. Cases below also cut it short to
// build broken digests.
const std::string kD = "0123456789abcdef0123456789abcdef";  // a digest
// Four blanks after the 32 digits, so a path starts at character 36, counted from 0.
const std::string kSep = "    ";

// Passes the bytes through a real file and returns each piece the reader hands out. The vector
// holds copies, so the result outlives both the reader and the folder. A failed open is recorded
// but does not end the test here.
std::vector<vl::ManifestPiece> ReadAll(const std::string& bytes) {
    vltest::TempDir dir;
    dir.WriteFile("Update.txt", bytes);
    vl::ManifestReader reader;
    EXPECT_TRUE(reader.Open(platform::FromUtf8(dir.Path("Update.txt"))));
    std::vector<vl::ManifestPiece> pieces;
    vl::ManifestPiece piece;
    while (reader.Read(&piece)) pieces.push_back(piece);
    return pieces;
}

// What Windows reads as another file, a device or a place outside the folder
// is refused on every build alike.
TEST(SafeRelativePath, RefusesWindowsPathHazards) {
    struct Case {
        const char16_t* path;
        bool safe;
    };
    // The accepted paths are near misses that mark the edges of each rule. A port needs a single
    // digit from 1 to 9 or its superscript, so COM1 is refused while COM0 and COM10 pass. A device
    // name counts as the part of a component before its first dot: "sub\Nul.tar.gz" is refused,
    // "my.con" is not. Trailing dots and blanks are refused in every component, yet a leading
    // blank and a lone "." inside a path are allowed.
    const Case cases[] = {
        {u"C:x.dll", false},  // drive-relative
        {u"c:\\x.dll", false},
        {u"\\\\server\\share\\x.dll", false},
        {u"\\\\?\\C:\\x.dll", false},
        {u"\\\\.\\PhysicalDrive0", false},
        {u"\\\\?\\UNC\\server\\x", false},
        {u"\\\\.\\CON", false},
        {u"\\\\server", false},
        {u"file.txt:stream", false},  // alternate data stream
        {u"dir\\file.txt::$DATA", false},
        {u"CON", false},
        {u"NUL", false},
        {u"nul", false},
        {u"AUX", false},
        {u"sub\\AUX", false},
        {u"COM1.txt", false},
        {u"LPT1.txt", false},
        {u"LPT\u00b3.log", false},
        {u"com1 ", false},
        {u"con.txt", false},
        {u"sub\\Nul.tar.gz", false},
        {u"PRN", false},
        {u"aux.dll", false},
        {u"COM1", false},
        {u"com9.log", false},
        {u"LPT1", false},
        {u"lpt5.txt", false},
        {u"COM\u00b9", false},  // the superscript digit is a port too
        {u"CONIN$", false},
        {u"conout$.txt", false},
        {u"CON .txt", false},
        {u"CON\\x.dll", false},  // a device as a folder
        {u"name.", false},       // trailing dot, dropped by Windows
        {u"dir.\\x.dll", false},
        {u"name ", false},  // trailing blank
        {u"dir \\x.dll", false},
        {u"x..", false},
        {u"...", false},
        {u"name. ", false},
        {u"name .", false},
        {u"dir\\sub.\\x.dll", false},
        {u"COM0", true},
        {u"COM10", true},
        {u"LPT", true},
        {u"console.txt", true},
        {u"nully.dll", true},
        {u"my.con", true},
        {u"auxiliary\\x.dll", true},
        {u".hidden", true},
        {u" lead.dat", true},
        {u"a\\.\\b", true},
    };
    for (const Case& c : cases) {
        // Converted for the message because a narrow stream cannot print char16_t text.
        EXPECT_EQ(vl::IsSafeRelativePath(c.path), c.safe) << platform::ToUtf8(c.path);
    }
}

// Each line of a hostile manifest, and why it is not used.
TEST(ManifestLineRules, OnlyWellFormedSafeLinesAreUsed) {
    using R = vl::LineRefusal;
    // Only the first half has capitals, so the case shows that a partly capital digest is refused
    // too.
    const std::string upper = "0123456789ABCDEF0123456789abcdef";
    struct Case {
        std::string line;
        R refusal;
    };
    // Where a line breaks several rules, the expected value also fixes which one is reported: an
    // empty line is NoPath although it has no digest either. The 31-digit case adds a blank before
    // the name, 31 + 4 + 1 = 36, so the path still starts in its usual place and the digest alone
    // is wrong. Names the program keeps for itself are matched without regard to case and also as
    // a folder, as in "update.TXT/x", while "Updater.exe" and "Config/Vellacor.ini" remain usable.
    const Case cases[] = {
        {kD + kSep + "sub/dir/file.dat  \r\n", R::None},
        {kD + kSep + " lead.dat\n", R::None},
        {kD + kSep + "Updater.exe\n", R::None},
        {kD + kSep + "new/.placeholder\n", R::None},
        {kD + kSep + "Config/Vellacor.ini\n", R::None},
        {"\n", R::NoPath},
        {kD + kSep + "\t \n", R::NoPath},
        {upper + kSep + "f.dll\n", R::Digest},
        {kD.substr(1) + "g" + kSep + "f.dll\n", R::Digest},
        {kD.substr(0, 31) + kSep + " f.dll\n", R::Digest},
        {"<html><head><title>Hotel login</title></head><body>\n", R::Digest},
        {kD + "\t\t\t\tf.dll\n", R::Separator},
        {kD + "  - f.dll\n", R::Separator},
        {kD + kSep + "esc\x1b[2J.dll\n", R::ControlCharacter},
        {kD + kSep + "cr\rhere.dll\n", R::ControlCharacter},
        {kD + kSep + "del\x7f.dll\n", R::ControlCharacter},
        {kD + kSep + std::string("cut\0here.txt\n", 13), R::ControlCharacter},
        {kD + kSep + "..\\x.dll\n", R::UnsafePath},
        {kD + kSep + "C:/x.dll\n", R::UnsafePath},
        {kD + kSep + "//server/share/x.dll\n", R::UnsafePath},
        {kD + kSep + "sub/nul.txt\n", R::UnsafePath},
        {kD + kSep + "dot./x.dll\n", R::UnsafePath},
        {kD + kSep + "blank /x.dll\n", R::UnsafePath},
        {kD + kSep + "sub/LPT1\n", R::UnsafePath},
        {kD + kSep + "f.dll:stream\n", R::UnsafePath},
        {kD + kSep + "//?/C:/x.dll\n", R::UnsafePath},
        {kD + kSep + "//./COM1\n", R::UnsafePath},
        {kD + kSep + "Config/Server.ini\n", R::ProgramFile},
        {kD + kSep + "config\\PROXY.INI\n", R::ProgramFile},
        {kD + kSep + "CONFIG/update.ini/.placeholder\n", R::ProgramFile},
        {kD + kSep + "Updater.exe.new/.placeholder\n", R::ProgramFile},
        {kD + kSep + "update.TXT\n", R::ProgramFile},
        {kD + kSep + "update.TXT/x\n", R::ProgramFile},
        {kD + kSep + "Updater.log\n", R::ProgramFile},
        {kD + kSep + "engine_test.log\n", R::ProgramFile},  // the running program's log
        {kD + kSep + "f.bin.vltmp\n", R::ProgramFile},
        {kD + kSep + "Config\n", R::ProgramFile},
    };
    for (const Case& c : cases) {
        const auto pieces = ReadAll(c.line);
        // Ends the test on a wrong count, since the next lines index the first piece.
        ASSERT_EQ(pieces.size(), 1u) << c.line;
        const vl::ManifestLine line = vl::SplitManifestLine(pieces[0]);
        // The check gets the raw piece as well as the split line because splitting loses text: the
        // path of "cut\0here.txt" ends at the zero byte and becomes plain "cut", so the control
        // character shows only in the piece.
        EXPECT_EQ(vl::CheckManifestLine(pieces[0], line, u"engine_test"), c.refusal) << c.line;
    }
    // 36 + 600 + 1 = 637 characters, more than the 498 a piece holds, so the line comes as 498 and
    // 139. The first piece begins with a good digest and separator and the second has neither, yet
    // both must be refused as LongLine, not judged by their contents.
    const auto longLine = ReadAll(kD + kSep + std::string(600, 'p') + "\n");
    ASSERT_EQ(longLine.size(), 2u);
    for (const auto& piece : longLine) {
        EXPECT_EQ(vl::CheckManifestLine(piece, vl::SplitManifestLine(piece), u"x"), R::LongLine);
    }
    // A capital digest is no longer the updater's own line either.
    EXPECT_FALSE(
        vl::IsUpdaterLine(vl::SplitManifestLine(ReadAll(upper + kSep + "Updater.exe\n")[0])));
}

TEST(ManifestBody, ABodyWithoutAnyManifestLineIsNoManifest) {
    struct Case {
        const char* what;
        std::string body;
        bool notAManifest;
    };
    // The verdict is on the whole file: one line with a good digest, separator and path is enough,
    // even after a page of HTML or with a path that is refused later. Pieces of a long line do not
    // count, although the first one starts with a digest. An empty file is not reported here. The
    // gzip body is given with its length, 17, because it contains zero bytes.
    const Case cases[] = {
        {"empty", "", false},
        {"one line", kD + kSep + "f.dll\n", false},
        {"a page, then one line", "<html>\n" + kD + kSep + "f.dll\n", false},
        {"only refused paths", kD + kSep + "..\\x\n", false},  // the scan refuses it
        {"login page",
         "<!DOCTYPE html>\r\n<html><head><title>Sign in to Hotel WiFi</title></head>\r\n"
         "<body><form action=\"/login\" method=\"post\"><input name=\"room\"></form></body>"
         "</html>\r\n",
         true},
        {"redirect page",
         "<html>\r\n<head><title>302 Found</title></head>\r\n<body>\r\n<center><h1>302 "
         "Found</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
         true},
        {"gzip",
         std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcbH\xcd\xc9\xc9\x07\x00", 17),
         true},
        {"capital digests", "0123456789ABCDEF0123456789ABCDEF    f.dll\n", true},
        {"blanks only", "   \n\n", true},
        {"a long line only", kD + kSep + std::string(600, 'p') + "\n", true},
    };
    for (const Case& c : cases) {
        vltest::TempDir dir;
        dir.WriteFile("Update.txt", c.body);
        EXPECT_EQ(vl::IsNotAManifest(platform::FromUtf8(dir.Path("Update.txt"))), c.notAManifest)
            << c.what;
    }
    // A file that cannot be opened also gives false, so false does not prove that a usable line
    // was found.
    EXPECT_FALSE(vl::IsNotAManifest(u"/nonexistent/Update.txt"));  // left to the reader's report
}

}  // namespace
