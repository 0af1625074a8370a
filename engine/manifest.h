// Reading the manifest Update.txt. Each line holds a file's digest (positions
// 1 to 32), four separator characters (33 to 36) and the file's path relative
// to the program folder (37 to the end). The file is read in text mode: CR LF
// becomes LF and a Ctrl-Z byte ends the file. A file that is valid UTF-8 as a
// whole is read as UTF-8 (names in any script); any other is read one byte
// per character, bytes 80 to FF as U+0080 to U+00FF.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/program_files.h"

namespace vl {

// At most this many characters come back from one read, the line break
// included; longer lines arrive in pieces, each counted as a line.
constexpr size_t kManifestLineLimit = 498;
constexpr size_t kDigestLength = 32;
constexpr size_t kTailStart = 36;  // zero-based position 37

struct ManifestPiece {
    std::u16string text;  // as read, with its LF when it has one
    // Not a whole line: a piece of a line longer than the limit.
    bool partOfLongLine = false;
};

// One reader per thread; each opens the file with a handle of its own.
class ManifestReader {
  public:
    ManifestReader() = default;
    ~ManifestReader();
    ManifestReader(const ManifestReader&) = delete;
    ManifestReader& operator=(const ManifestReader&) = delete;

    bool Open(std::u16string_view path = kManifestFile);
    // The next line or piece; false at the end of the file.
    bool Read(ManifestPiece* piece);
    void Close();

  private:
    int RawByte();
    int NextChar();
    int DecodeUtf8(int lead);
    FILE* file_ = nullptr;
    std::unique_ptr<unsigned char[]> block_;  // what RawByte reads from
    size_t blockAt_ = 0;
    size_t blockEnd_ = 0;
    bool utf8_ = false;
    int lowSurrogate_ = -2;
    int rawPending_ = -2;
    int charPending_ = -2;
    bool ended_ = false;
    bool inLongLine_ = false;
};

struct ManifestLine {
    std::u16string digest;        // up to 32 characters
    std::u16string separator;     // positions 33 to 36, as many as there are
    std::u16string tail;          // from position 37, line break included
    std::u16string relativePath;  // tail without trailing white space, "/" as "\"
    // False for lines too short to carry a path, lines whose path is empty,
    // and pieces of overlong lines: such a line names no file.
    bool namesFile = false;
};

// Splits a line as read. The line counts up to its first NUL character, as a
// C string would.
ManifestLine SplitManifestLine(const ManifestPiece& piece);

// Whether the line is the updater's own: its tail is "Updater.exe" and LF,
// the letters compared without regard to case, after a digest string and four
// blanks (a line of any other form is never acted on).
bool IsUpdaterLine(const ManifestLine& line);

// Whether the bytes from the stream's position to its end are valid UTF-8
// (no overlong forms, surrogates or values above U+10FFFF).
bool IsUtf8Stream(FILE* file);
bool IsUtf8Text(std::string_view text);

// Whether the text is a digest string: 32 lowercase hexadecimal digits.
bool IsDigestString(std::u16string_view text);

// Whether the line has the form of a manifest line: a digest string, exactly
// four blanks and a path. Pieces of overlong lines never have it.
bool HasManifestForm(const ManifestLine& line);

// Whether the path ends in ".placeholder" (with case): it stands for a folder.
bool IsPlaceholderPath(std::u16string_view relativePath);

// Accepts a relative path only when it cannot leave the folder it is resolved
// against and means the same file on every system: it does not begin with
// "\" (roots, \\server\share, \\?\ and \\.\), holds no ":" (drive letters,
// alternate data streams) and no ".." component, no Windows device name
// (runtime/device_names.h) and no name ending in a dot or a blank, which
// Windows drops. The same rules hold on every build.
bool IsSafeRelativePath(std::u16string_view relativePath);

}  // namespace vl
