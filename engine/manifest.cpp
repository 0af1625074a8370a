#include "engine/manifest.h"

#include <cstring>

#include "platform/file.h"
#include "platform/text.h"

namespace vl {

namespace {

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

constexpr int kEnd = -1;
constexpr int kNone = -2;
// Read in blocks: a byte at a time through getc takes the stream's lock for
// every byte, the larger part of reading a long manifest.
constexpr size_t kReadBlock = 64 * 1024;

// The count of continuation bytes after a lead byte, and the smallest value
// its sequence may carry; 0 continuations for a byte that leads nothing.
int Continuations(int lead, int* smallest) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        *smallest = 0x80;
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        *smallest = 0x800;
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        *smallest = 0x10000;
        return 3;
    }
    return 0;
}

// Whether the sequence led by c (0x80 or above) is valid, and the value it
// carries; next() gives the following bytes, EOF at the end.
template <class Next>
bool TakeUtf8Sequence(int c, Next next, int* value) {
    int smallest = 0;
    const int more = Continuations(c, &smallest);
    if (more == 0) return false;
    *value = c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        const int following = next();
        if (following == EOF || (following & 0xC0) != 0x80) return false;
        *value = (*value << 6) | (following & 0x3F);
    }
    return *value >= smallest && *value <= 0x10FFFF && !(*value >= 0xD800 && *value <= 0xDFFF);
}

}  // namespace

bool IsUtf8Stream(FILE* file) {
    // Room for a sequence cut by the block's end, carried to the next block.
    std::unique_ptr<unsigned char[]> block(new unsigned char[kReadBlock + 3]);
    size_t carried = 0;
    int value = 0;
    for (;;) {
        const size_t got = std::fread(block.get() + carried, 1, kReadBlock, file);
        const size_t size = carried + got;
        size_t at = 0;
        while (at < size) {
            const int lead = block[at];
            if (lead < 0x80) {
                ++at;
                continue;
            }
            int smallest = 0;
            const auto more = static_cast<size_t>(Continuations(lead, &smallest));
            if (more == 0) return false;
            if (at + more >= size) break;  // completed by the next block, or cut by the end
            size_t next = at + 1;
            if (!TakeUtf8Sequence(
                    lead, [&] { return static_cast<int>(block[next++]); }, &value)) {
                return false;
            }
            at = next;
        }
        carried = size - at;
        if (got == 0) return carried == 0;
        std::memmove(block.get(), block.get() + at, carried);
    }
}

bool IsUtf8Text(std::string_view text) {
    size_t at = 0;
    const auto next = [&] {
        return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF;
    };
    int value = 0;
    while (at < text.size()) {
        const int c = next();
        if (c >= 0x80 && !TakeUtf8Sequence(c, next, &value)) return false;
    }
    return true;
}

ManifestReader::~ManifestReader() { Close(); }

bool ManifestReader::Open(std::u16string_view path) {
    Close();
    file_ = platform::OpenStdioFile(path, "rb");
    utf8_ = false;
    blockAt_ = 0;
    blockEnd_ = 0;
    if (file_ != nullptr) {
        if (!block_) block_.reset(new unsigned char[kReadBlock]);
        utf8_ = IsUtf8Stream(file_);
        rewind(file_);
        // A UTF-8 file may open with the byte-order mark (an editor's): not
        // text. The first block holds the file's start, read again otherwise.
        const bool marked = utf8_ && RawByte() == 0xEF && RawByte() == 0xBB && RawByte() == 0xBF;
        if (!marked) blockAt_ = 0;
    }
    lowSurrogate_ = kNone;
    ended_ = false;
    inLongLine_ = false;
    rawPending_ = kNone;
    charPending_ = kNone;
    return file_ != nullptr;
}

void ManifestReader::Close() {
    if (file_ != nullptr) {
        fclose(file_);
        file_ = nullptr;
    }
}

int ManifestReader::RawByte() {
    if (rawPending_ != kNone) {
        const int c = rawPending_;
        rawPending_ = kNone;
        return c;
    }
    if (blockAt_ == blockEnd_) {
        const size_t got = std::fread(block_.get(), 1, kReadBlock, file_);
        if (got == 0) return EOF;
        blockAt_ = 0;
        blockEnd_ = got;
    }
    return block_[blockAt_++];
}

// The UTF-16 units of one validated sequence: a value beyond the first
// plane comes as a surrogate pair, its second half on the next call.
int ManifestReader::DecodeUtf8(int lead) {
    int value = 0;
    TakeUtf8Sequence(
        lead, [this] { return RawByte(); }, &value);
    if (value < 0x10000) return value;
    value -= 0x10000;
    lowSurrogate_ = 0xDC00 + (value & 0x3FF);
    return 0xD800 + (value >> 10);
}

// One character in text mode: CR LF reads as LF, Ctrl-Z ends the file.
int ManifestReader::NextChar() {
    if (charPending_ != kNone) {
        const int c = charPending_;
        charPending_ = kNone;
        return c;
    }
    if (lowSurrogate_ != kNone) {
        const int c = lowSurrogate_;
        lowSurrogate_ = kNone;
        return c;
    }
    if (ended_ || file_ == nullptr) return kEnd;
    const int c = RawByte();
    if (c == EOF || c == 0x1A) {
        ended_ = true;
        return kEnd;
    }
    if (c == '\r') {
        const int next = RawByte();
        if (next == '\n') return '\n';
        rawPending_ = next;
    }
    return utf8_ && c >= 0x80 ? DecodeUtf8(c) : c;
}

bool ManifestReader::Read(ManifestPiece* piece) {
    piece->text.clear();
    piece->partOfLongLine = inLongLine_;
    bool lineBreak = false;
    while (piece->text.size() < kManifestLineLimit) {
        const int c = NextChar();
        if (c == kEnd) break;
        piece->text.push_back(static_cast<char16_t>(c));
        if (c == '\n') {
            lineBreak = true;
            break;
        }
    }
    if (piece->text.empty()) return false;
    if (lineBreak) {
        inLongLine_ = false;
    } else if (piece->text.size() == kManifestLineLimit) {
        // Full without a line break: more of the same line follows, unless the file ends here.
        charPending_ = NextChar();
        if (charPending_ == kEnd) {
            charPending_ = kNone;
        } else {
            inLongLine_ = true;
            piece->partOfLongLine = true;
        }
    }
    return true;
}

ManifestLine SplitManifestLine(const ManifestPiece& piece) {
    ManifestLine line;
    std::u16string_view text = piece.text;
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos) text = text.substr(0, nul);
    line.digest = std::u16string(text.substr(0, kDigestLength));
    if (text.size() > kDigestLength) {
        line.separator = std::u16string(text.substr(kDigestLength, kTailStart - kDigestLength));
    }
    if (text.size() > kTailStart) line.tail = std::u16string(text.substr(kTailStart));
    std::u16string path = line.tail;
    while (!path.empty() && IsWhiteSpace(path.back())) path.pop_back();
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    line.relativePath = std::move(path);
    line.namesFile = !piece.partOfLongLine && !line.relativePath.empty();
    return line;
}

bool IsDigestString(std::u16string_view text) {
    if (text.size() != kDigestLength) return false;
    for (const char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

bool HasManifestForm(const ManifestLine& line) {
    return line.namesFile && IsDigestString(line.digest) && line.separator == u"    ";
}

bool IsUpdaterLine(const ManifestLine& line) {
    const std::u16string_view name = kUpdaterFile;
    return HasManifestForm(line) && line.tail.size() == name.size() + 1 &&
           line.tail.back() == u'\n' &&
           platform::EqualsIgnoringAsciiCase(std::u16string_view(line.tail).substr(0, name.size()),
                                             name);
}

bool IsPlaceholderPath(std::u16string_view relativePath) {
    constexpr std::u16string_view kSuffix = u".placeholder";
    return relativePath.size() >= kSuffix.size() &&
           relativePath.substr(relativePath.size() - kSuffix.size()) == kSuffix;
}

}  // namespace vl
