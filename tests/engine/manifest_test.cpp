/*
 * Checks how the bytes of a manifest become file names and then request addresses. The reader
 * decides the encoding for the whole file, ends lines as text mode does and hands out pieces of
 * limited length; splitting a piece then yields its digest, path and tail. The predicates for the
 * updater's own line, placeholders and safe paths work on that result. Since the split goes by
 * character position, a mistake in decoding or line ends would shift or corrupt everything after
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/manifest.h"
#include "engine/update_run.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

const std::string kD = "0123456789abcdef0123456789abcdef";  // a digest
const std::string kSep = "    ";

// Uses a real file because line ends, the encoding and the block limits are all the reader's work.
// Read refills the same piece object each time, so the vector keeps copies.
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
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The
    // fallback below keeps an empty result from being indexed.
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
    // The path starts at character 36; slashes become backslashes, trailing blanks go and a
    // leading blank stays. The updater's mark is stricter than its path: "Updater.exe" followed by
    // a blank, or by no line break, gives the same relativePath but is not the updater's line. Its
    // name is matched in any case, whereas a placeholder must end in ".placeholder" exactly as
    // written, dot included.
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
        {kD + "\n", u"", false, false, false},            // too short for a path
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
        // Leaves out the two lines too short to reach a path, "\n" and the digest with only a line
        // break.
        if (c.line.size() >= 36) {
            EXPECT_EQ(line.digest, platform::FromUtf8(kD)) << c.line;
        }
    }
}

TEST(ManifestLine, ShortLinesTakeNothingFromTheirNeighbours) {
    const auto pieces = ReadAll("abc\n" + kD + kSep + "next.dat\n");
    ASSERT_EQ(pieces.size(), 2u);
    const vl::ManifestLine first = vl::SplitManifestLine(pieces[0]);
    // The digest is the first 32 characters or as many as the piece has, so here it takes all
    // four, line break included, and nothing from the next line.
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
    // CR LF has become a single LF in the text, so later steps see one form of line end.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(a[i].text, b[i].text);

    EXPECT_EQ(ReadAll("one\ntwo\nthree").size(), 3u);  // last line without a break counts
    EXPECT_EQ(ReadAll("one\ntwo\x1a"
                      "three\nfour\n")
                  .size(),
              2u);  // Ctrl-Z ends the file
    EXPECT_EQ(ReadAll("").size(), 0u);
    const auto cr = ReadAll("one\rtwo\r");  // a lone CR is no line end
    ASSERT_EQ(cr.size(), 1u);
    EXPECT_EQ(cr[0].text, u"one\rtwo\r");
    // 497 characters and CR LF are 499 bytes in the file but 498 characters once the pair is one
    // LF. The limit must count the translated text, or the line would be cut in two and marked as
    // long.
    const auto split = ReadAll(std::string(497, 'x') + "\r\nnext\n");  // CR LF at the limit
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].text, std::u16string(497, u'x') + u"\n");
    EXPECT_FALSE(split[0].partOfLongLine);
}

TEST(ManifestReader, LongLinesComeInCountedPiecesThatNameNoFile) {
    const std::string longLine = kD + kSep + std::string(1000, 'p') + "\n";
    const auto pieces = ReadAll(longLine + kD + kSep + "ok.dat\n");
    // 36 + 1000 + 1 = 1037 = 498 + 498 + 41.
    ASSERT_EQ(pieces.size(), 4u);  // 498 + 498 + 41 characters, then the next line
    EXPECT_EQ(pieces[0].text.size(), 498u);
    EXPECT_EQ(pieces[1].text.size(), 498u);
    // The first piece needs the mark as much as the rest: it starts with a valid digest and path,
    // and without the mark it would name a file with a cut-off name. The reader therefore has to
    // know that the line goes on before it hands that piece out.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(pieces[i].partOfLongLine) << i;
        EXPECT_FALSE(vl::SplitManifestLine(pieces[i]).namesFile) << i;
    }
    EXPECT_FALSE(pieces[3].partOfLongLine);
    EXPECT_EQ(vl::SplitManifestLine(pieces[3]).relativePath, u"ok.dat");

    // Exactly at the limit without a break at the end of the file: a whole line.
    const auto last = ReadAll(kD + kSep + std::string(498 - 36, 'q'));
    // 36 + 462 = 498 characters fill a piece exactly, and only the end of the file tells that
    // nothing follows.
    ASSERT_EQ(last.size(), 1u);
    EXPECT_FALSE(last[0].partOfLongLine);
}

TEST(SafeRelativePath, RefusesWhatLeavesTheFolder) {
    // A ".." component is refused wherever it stands and is not resolved first: "a\.." would stay
    // within the folder and is still refused.
    for (const char16_t* bad : {u"..\\x.dll", u"a\\..\\..\\x.dll", u"C:\\x.dll", u"\\x.dll",
                                u"\\\\host\\share\\x.dll", u"a:b", u"..", u"a\\.."}) {
        EXPECT_FALSE(vl::IsSafeRelativePath(bad)) << platform::ToUtf8(bad);
    }
    // Dots that are only part of a longer name are harmless. The empty path passes as well, so
    // this check does not replace the one for a line that names no file.
    for (const char16_t* good : {u"a\\..b\\c", u"a\\.\\b", u"...x", u"", u"sub\\f.dll"}) {
        EXPECT_TRUE(vl::IsSafeRelativePath(good)) << platform::ToUtf8(good);
    }
}

// A file that is valid UTF-8 throughout is read as UTF-8; one invalid byte
// anywhere keeps the whole file at one byte per character.
TEST(ManifestReader, UTF8FilesAsUTF8OthersOneBytePerCharacter) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> paths;
    };
    const std::string l = kD + kSep;
    // The fourth case shows the cost of one bad byte: the lone E9 in its second line turns the
    // valid C3 A9 of the first into two characters. C0 AF is an overlong form of "/" and ED A0 80
    // encodes a surrogate; neither is valid UTF-8, so each byte stands for itself. A byte-order
    // mark has to be dropped, or the path would start one character early, with the separator's
    // last blank.
    const Case cases[] = {
        {"UTF-8",
         l + "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt\r\n" + l + "\xf0\x9f\x98\x80.bin\n",
         {u"caf\u00e9\\\u65e5\u672c.txt", u"\U0001F600.bin"}},
        {"with a byte-order mark", "\xef\xbb\xbf" + l + "caf\xc3\xa9\n", {u"caf\u00e9"}},
        {"Latin-1", l + "caf\xe9\n", {u"caf\u00e9"}},
        {"one line not UTF-8",
         l + "caf\xc3\xa9\n" + l + "caf\xe9\n",
         {u"caf\u00c3\u00a9", u"caf\u00e9"}},
        {"overlong", l + "\xc0\xaf\n", {u"\u00c0\u00af"}},
        {"surrogate", l + "\xed\xa0\x80\n", {u"\u00ed\u00a0\u0080"}},
        {"cut at the end", l + "caf\xc3", {u"caf\u00c3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> paths;
        for (const vl::ManifestPiece& piece : ReadAll(c.bytes)) {
            paths.push_back(vl::SplitManifestLine(piece).relativePath);
        }
        EXPECT_EQ(paths, c.paths);
    }
}

// The file is read in blocks of 64 KiB: a sequence cut by a block's end is
// judged whole, and a file shorter than a byte-order mark keeps its bytes.
TEST(ManifestReader, SequencesAcrossReadBlocksAndFilesShorterThanAMark) {
    struct Case {
        const char* name;
        std::string tail;  // the last line's path bytes
        size_t before;     // how many of them lie before the second block
        std::u16string path;
    };
    const std::string emoji = "\xf0\x9f\x98\x80";
    const std::string sun = "\xe6\x97\xa5";
    // The last case has two good bytes before the block's end and a wrong third one after it, so
    // the reader may not settle on UTF-8 at the boundary. Its literal is split because "A" would
    // otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"4 bytes, 1 before", emoji, 1, u"\U0001F600"},
        {"4 bytes, 2 before", emoji, 2, u"\U0001F600"},
        {"4 bytes, 3 before", emoji, 3, u"\U0001F600"},
        {"3 bytes, 2 before", sun, 2, u"\u65e5"},
        {"broken after the block's end",
         "\xe6\x97"
         "A",
         2, u"\u00e6\u0097A"},
    };
    const std::string l = kD + kSep;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Places the tail across the boundary: with 1 byte before it, the filler line takes 65536
        // - 1 - 36 = 65499 bytes including its break, the digest and separator end at 65535, and
        // the tail's first byte is the last of the block.
        const size_t filler = 65536 - c.before - l.size();
        const std::string bytes = std::string(filler - 1, '#') + "\n" + l + c.tail + "\n";
        const auto pieces = ReadAll(bytes);
        ASSERT_FALSE(pieces.empty());
        // The filler arrives as many pieces of a long line; only the last piece holds the case's
        // path.
        EXPECT_EQ(vl::SplitManifestLine(pieces.back()).relativePath, c.path);
    }
    for (const std::string& bytes : {std::string("ab"), std::string("\xef"),
                                     std::string("\xef\xbb"), std::string("\xef\xbb\xbf")}) {
        std::u16string text;
        for (const vl::ManifestPiece& piece : ReadAll(bytes)) text += piece.text;
        std::u16string expected;
        // Only the complete mark disappears; one or two of its bytes are ordinary text and not
        // valid UTF-8.
        if (bytes != "\xef\xbb\xbf") {
            // The step through unsigned char matters where char is signed: EF would otherwise
            // widen to U+FFEF instead of U+00EF.
            for (const char b : bytes)
                expected += static_cast<char16_t>(static_cast<unsigned char>(b));
        }
        EXPECT_EQ(text, expected) << bytes.size();
    }
}

// A bare "#" or "?" would end the path part of the address, and a bare "%" could be taken for the
// start of an escape, so "c%d" is sent as "c%25d". Backslashes become the address's own slashes
// and are not escaped. A character stored as a surrogate pair has to be joined before encoding:
// U+1F600 gives the four bytes F0 9F 98 80.
TEST(FileUrl, OnlyWhatWouldChangeTheRequestIsEscaped) {
    const std::u16string base = u"http://h/u/";
    EXPECT_EQ(vl::FileUrl(base, u"Sub Dir\\My File.dat"), u"http://h/u/Sub%20Dir/My%20File.dat");
    EXPECT_EQ(vl::FileUrl(base, u"a\\b#c%d?e.txt"), u"http://h/u/a/b%23c%25d%3Fe.txt");
    EXPECT_EQ(vl::FileUrl(base, u"keep+&=;,'!~@$()[].txt"), u"http://h/u/keep+&=;,'!~@$()[].txt");
    // Beyond ASCII: the bytes of the UTF-8 form.
    EXPECT_EQ(vl::FileUrl(base, u"caf\u00e9\\\U0001F600 x.txt"),
              u"http://h/u/caf%C3%A9/%F0%9F%98%80%20x.txt");
}

}  // namespace
