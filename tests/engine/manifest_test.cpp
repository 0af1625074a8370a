#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/manifest.h"
#include "engine/manifest_rules.h"
#include "engine/update_run.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

const std::string kD = "0123456789abcdef0123456789abcdef";  // a digest
const std::string kSep = "    ";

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

vl::ManifestLine Split(const std::string& line) {
    const auto pieces = ReadAll(line);
    EXPECT_EQ(pieces.size(), 1u) << line;
    return pieces.empty() ? vl::ManifestLine{} : vl::SplitManifestLine(pieces[0]);
}

TEST(ManifestLine, SplitsAndMarks) {
    struct Case {
        std::string line;
        std::u16string path;
        bool namesFile;
        bool updater;
        bool placeholder;
    };
    const Case cases[] = {
        {kD + kSep + "sub/dir/file.dat  \r\n", u"sub\\dir\\file.dat", true, false, false},
        {kD + kSep + " lead.dat\n", u" lead.dat", true, false, false},
        {kD + kSep + "Updater.exe\n", u"Updater.exe", true, true, false},
        {kD + kSep + "updater.EXE\r\n", u"updater.EXE", true, true, false},
        {kD + kSep + "UPDATER.EXE\n", u"UPDATER.EXE", true, true, false},
        {kD + kSep + "Updater.exe \n", u"Updater.exe", true, false, false},
        {kD + kSep + "bin\\Updater.exe\n", u"bin\\Updater.exe", true, false, false},
        {kD + kSep + "Updater.exe", u"Updater.exe", true, false, false},  // no line break
        {kD + kSep + "new/.placeholder\n", u"new\\.placeholder", true, false, true},
        {kD + kSep + ".placeholder\n", u".placeholder", true, false, true},
        {kD + kSep + "x.Placeholder\n", u"x.Placeholder", true, false, false},
        {kD + kSep + "xplaceholder\n", u"xplaceholder", true, false, false},
        {kD + kSep + "\t \n", u"", false, false, false},  // nothing but blanks
        {kD + "\n", u"", false, false, false},               // too short for a path
        {"\n", u"", false, false, false},
        {kD + kSep + "a\xe9.txt\n", u"a\u00e9.txt", true, false, false},  // one byte, one character
        {kD + kSep + std::string("cut\0here.txt\n", 13), u"cut", true, false, false},
    };
    for (const Case& c : cases) {
        const vl::ManifestLine line = Split(c.line);
        EXPECT_EQ(line.relativePath, c.path) << c.line;
        EXPECT_EQ(line.namesFile, c.namesFile) << c.line;
        EXPECT_EQ(vl::IsUpdaterLine(line), c.updater) << c.line;
        EXPECT_EQ(vl::IsPlaceholderPath(line.relativePath), c.placeholder) << c.line;
        if (c.line.size() >= 36) {
            EXPECT_EQ(line.digest, platform::FromUtf8(kD)) << c.line;
        }
    }
}

TEST(ManifestLine, ShortLinesTakeNothingFromTheirNeighbours) {
    const auto pieces = ReadAll("abc\n" + kD + kSep + "next.dat\n");
    ASSERT_EQ(pieces.size(), 2u);
    const vl::ManifestLine first = vl::SplitManifestLine(pieces[0]);
    EXPECT_EQ(first.digest, u"abc\n");
    EXPECT_EQ(first.tail, u"");
    EXPECT_FALSE(first.namesFile);
}

TEST(ManifestReader, TextModeLineEndsAndEndOfFile) {
    const std::string lf = kD + kSep + "a.dat\n" + kD + kSep + "b/c.dat\n";
    const std::string crlf = kD + kSep + "a.dat\r\n" + kD + kSep + "b/c.dat\r\n";
    const auto a = ReadAll(lf);
    const auto b = ReadAll(crlf);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(a[i].text, b[i].text);

    EXPECT_EQ(ReadAll("one\ntwo\nthree").size(), 3u);  // last line without a break counts
    EXPECT_EQ(ReadAll("one\ntwo\x1a" "three\nfour\n").size(), 2u);  // Ctrl-Z ends the file
    EXPECT_EQ(ReadAll("").size(), 0u);
    const auto cr = ReadAll("one\rtwo\r");  // a lone CR is no line end
    ASSERT_EQ(cr.size(), 1u);
    EXPECT_EQ(cr[0].text, u"one\rtwo\r");
    const auto split = ReadAll(std::string(497, 'x') + "\r\nnext\n");  // CR LF at the limit
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].text, std::u16string(497, u'x') + u"\n");
    EXPECT_FALSE(split[0].partOfLongLine);
}

TEST(ManifestReader, LongLinesComeInCountedPiecesThatNameNoFile) {
    const std::string longLine = kD + kSep + std::string(1000, 'p') + "\n";
    const auto pieces = ReadAll(longLine + kD + kSep + "ok.dat\n");
    ASSERT_EQ(pieces.size(), 4u);  // 498 + 498 + 41 characters, then the next line
    EXPECT_EQ(pieces[0].text.size(), 498u);
    EXPECT_EQ(pieces[1].text.size(), 498u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(pieces[i].partOfLongLine) << i;
        EXPECT_FALSE(vl::SplitManifestLine(pieces[i]).namesFile) << i;
    }
    EXPECT_FALSE(pieces[3].partOfLongLine);
    EXPECT_EQ(vl::SplitManifestLine(pieces[3]).relativePath, u"ok.dat");

    // Exactly at the limit without a break at the end of the file: a whole line.
    const auto last = ReadAll(kD + kSep + std::string(498 - 36, 'q'));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_FALSE(last[0].partOfLongLine);
}

TEST(SafeRelativePath, RefusesWhatLeavesTheFolder) {
    for (const char16_t* bad : {u"..\\x.dll", u"a\\..\\..\\x.dll", u"C:\\x.dll", u"\\x.dll",
                                u"\\\\host\\share\\x.dll", u"a:b", u"..", u"a\\.."}) {
        EXPECT_FALSE(vl::IsSafeRelativePath(bad)) << platform::ToUtf8(bad);
    }
    for (const char16_t* good : {u"a\\..b\\c", u"a\\.\\b", u"...x", u"", u"sub\\f.dll"}) {
        EXPECT_TRUE(vl::IsSafeRelativePath(good)) << platform::ToUtf8(good);
    }
}

// What Windows reads as another file, a device or a place outside the folder
// is refused on every build alike.
TEST(SafeRelativePath, RefusesWindowsPathHazards) {
    struct Case {
        const char16_t* path;
        bool safe;
    };
    const Case cases[] = {
        {u"C:x.dll", false},                    // drive-relative
        {u"c:\\x.dll", false},
        {u"\\\\server\\share\\x.dll", false},
        {u"\\\\?\\C:\\x.dll", false},
        {u"\\\\.\\PhysicalDrive0", false},
        {u"\\\\?\\UNC\\server\\x", false},
        {u"file.txt:stream", false},            // alternate data stream
        {u"dir\\file.txt::$DATA", false},
        {u"CON", false},
        {u"con.txt", false},
        {u"sub\\Nul.tar.gz", false},
        {u"PRN", false},
        {u"aux.dll", false},
        {u"COM1", false},
        {u"com9.log", false},
        {u"LPT1", false},
        {u"lpt5.txt", false},
        {u"COM\u00b9", false},                   // the superscript digit is a port too
        {u"CONIN$", false},
        {u"conout$.txt", false},
        {u"CON .txt", false},
        {u"CON\\x.dll", false},                 // a device as a folder
        {u"name.", false},                      // trailing dot, dropped by Windows
        {u"dir.\\x.dll", false},
        {u"name ", false},                      // trailing blank
        {u"dir \\x.dll", false},
        {u"x..", false},
        {u"...", false},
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
        EXPECT_EQ(vl::IsSafeRelativePath(c.path), c.safe) << platform::ToUtf8(c.path);
    }
}

// Each line of a hostile manifest, and why it is not used.
TEST(ManifestLineRules, OnlyWellFormedSafeLinesAreUsed) {
    using R = vl::LineRefusal;
    const std::string upper = "0123456789ABCDEF0123456789abcdef";
    struct Case {
        std::string line;
        R refusal;
    };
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
        ASSERT_EQ(pieces.size(), 1u) << c.line;
        const vl::ManifestLine line = vl::SplitManifestLine(pieces[0]);
        EXPECT_EQ(vl::CheckManifestLine(pieces[0], line, u"engine_test"), c.refusal) << c.line;
    }
    const auto longLine = ReadAll(kD + kSep + std::string(600, 'p') + "\n");
    ASSERT_EQ(longLine.size(), 2u);
    for (const auto& piece : longLine) {
        EXPECT_EQ(vl::CheckManifestLine(piece, vl::SplitManifestLine(piece), u"x"), R::LongLine);
    }
    // A capital digest is no longer the updater's own line either.
    EXPECT_FALSE(vl::IsUpdaterLine(vl::SplitManifestLine(ReadAll(upper + kSep + "Updater.exe\n")[0])));
}

TEST(ManifestBody, ABodyWithoutAnyManifestLineIsNoManifest) {
    struct Case {
        const char* what;
        std::string body;
        bool notAManifest;
    };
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
        {"gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcbH\xcd\xc9\xc9\x07\x00", 17),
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
    EXPECT_FALSE(vl::IsNotAManifest(u"/nonexistent/Update.txt"));  // left to the reader's report
}

TEST(FileUrl, OnlyWhatWouldChangeTheRequestIsEscaped) {
    const std::u16string base = u"http://h/u/";
    EXPECT_EQ(vl::FileUrl(base, u"Sub Dir\\My File.dat"), u"http://h/u/Sub%20Dir/My%20File.dat");
    EXPECT_EQ(vl::FileUrl(base, u"a\\b#c%d?e.txt"), u"http://h/u/a/b%23c%25d%3Fe.txt");
    EXPECT_EQ(vl::FileUrl(base, u"keep+&=;,'!~@$()[].txt"), u"http://h/u/keep+&=;,'!~@$()[].txt");
}

}  // namespace
