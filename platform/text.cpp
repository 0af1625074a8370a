/*
 * Converts between UTF-8, UTF-16 and the bytes of a settings file, and folds ASCII case. The two
 * decoders append to the caller's string and return false on malformed input. FromUtf8 ignores
 * that result and keeps the replacement characters, while DecodeSettingsText picks a decoder by
 * the leading bytes and takes a false result as the reason to try the ANSI code page or to give
 * up. The case functions are overloads over templates shared by char and char16_t.
 */
#include "platform/text.h"

namespace platform {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    // A lower bound: a unit such as U+20AC takes three bytes, so the string may still grow.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Consumes just the lone unit, so the one after it is still read in its own right.
            out.push_back('?');
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Four, six and six bits: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// UTF-8 to UTF-16, each malformed sequence as U+FFFD; false when there was one.
bool DecodeUtf8(std::string_view text, std::u16string* out) {
    bool valid = true;
    out->reserve(out->size() + text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        size_t len = 0;
        // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t min = 0;
        if (b0 < 0x80) {
            c = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1Fu;
            len = 2;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0Fu;
            len = 3;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07u;
            len = 4;
            min = 0x10000;
        }
        // The length is still 0 when the byte cannot start a sequence: a continuation byte, or F8
        // and above. A sequence cut off by the end of the text fails here too, before its missing
        // bytes are read.
        bool ok = len != 0 && i + len <= text.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                c = (c << 6) | (b & 0x3Fu);
            }
        }
        if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            out->push_back(u'\uFFFD');
            valid = false;
            // Steps over one byte, not the announced length, so a good character inside the span
            // survives: E2 41 42 gives U+FFFD, then A and B. A cut-off E2 82 at the end gives two
            // U+FFFD.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            // The reverse of the pairing in ToUtf8: U+1F600 less 0x10000 is 0xF600, which splits
            // into D83D and DE00.
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return valid;
}

// UTF-16 bytes in the given order; false for an odd count or a lone surrogate.
bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::u16string* out) {
    if (bytes.size() % 2 != 0) return false;
    out->reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        out->push_back(
            static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    // A second pass, once all units are in place, so that a high surrogate can be checked against
    // its successor. On false the units stay in the string; DecodeSettingsText clears them.
    for (size_t i = 0; i < out->size(); ++i) {
        const char16_t c = (*out)[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out->size() && (*out)[i + 1] >= 0xDC00 &&
            (*out)[i + 1] <= 0xDFFF) {
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    DecodeUtf8(text, &out);
    return out;
}

bool DecodeSettingsText(std::string_view bytes, std::u16string* text) {
    text->clear();
    // Not text in any of these forms; UTF-16 without its mark would pass as
    // the ANSI code page otherwise.
    const auto hasNul = [](std::u16string_view decoded) {
        return decoded.find(u'\0') != std::u16string_view::npos;
    };
    bool read = false;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        read = DecodeUtf8(bytes.substr(3), text);
    } else if (bytes.starts_with("\xFF\xFE")) {
        read = DecodeUtf16(bytes.substr(2), false, text);
    } else if (bytes.starts_with("\xFE\xFF")) {
        read = DecodeUtf16(bytes.substr(2), true, text);
    } else if (bytes.find('\0') != std::string_view::npos) {
        read = false;
    } else {
        // UTF-8 goes first because its strict form rarely fits other text by chance, whereas a
        // single-byte code page accepts nearly anything. An empty file ends here as valid, empty
        // text.
        read = DecodeUtf8(bytes, text);
        if (!read) {
            // Drops the partial result with its replacement characters before the second attempt.
            text->clear();
            read = FromAnsiCodePage(bytes, text);
        }
    }
    // The marked forms skip the zero-byte test above, so the decoded text is checked here for all
    // of them.
    if (read && !hasNul(*text)) return true;
    text->clear();
    return false;
}

namespace {

template <class Char>
Char LowerAscii(Char c) {
    // The arithmetic is done in int, hence the cast back. Units outside A to Z, including the
    // bytes of a UTF-8 sequence, pass unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <class Char>
std::basic_string<Char> LowerAscii(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out) c = LowerAscii(c);
    return out;
}

template <class Char>
bool SameIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    // Folding keeps the length, so texts of different sizes cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

}  // namespace

char16_t ToLowerAscii(char16_t c) { return LowerAscii(c); }

char ToLowerAscii(char c) { return LowerAscii(c); }

std::u16string ToLowerAscii(std::u16string_view text) { return LowerAscii(text); }

std::string ToLowerAscii(std::string_view text) { return LowerAscii(text); }

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return SameIgnoringAsciiCase(a, b);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return SameIgnoringAsciiCase(a, b);
}

}  // namespace platform
