/*
 * Turns bytes into padded base64 text and back. Encoding works on groups of three bytes, while
 * decoding feeds single digits through a small bit buffer and refuses text the encoder would not
 * produce. The other overloads only adapt types or check the size around these two routines.
 */
#include "runtime/base64.h"

namespace vl {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string EncodeBase64(const unsigned char* bytes, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t present = size - i < 3 ? size - i : 3;
        unsigned value = 0;
        for (std::size_t k = 0; k < 3; ++k) value = value << 8 | (k < present ? bytes[i + k] : 0u);
        for (std::size_t k = 0; k < 4; ++k) {
            // A group with n bytes present gives n + 1 digits and fills up with "=": the single
            // byte 0x4D becomes "TQ==".
            out += k <= present ? kAlphabet[(value >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

std::string EncodeBase64(std::string_view bytes) {
    return EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// On failure the output may hold the bytes decoded so far. "TQ==" decodes, but "TR==" is refused
// because its four spare bits are 0001.
bool DecodeBase64(std::string_view text, std::string* bytes) {
    bytes->clear();
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    // At most two "=" are taken as padding; one anywhere else stays among the digits and fails the
    // alphabet search.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    const std::size_t digits = text.size() - padding;
    unsigned value = 0;
    int bits = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const std::size_t digit = kAlphabet.find(text[i]);
        if (digit == std::string_view::npos) return false;
        // No more than 12 bits are ever waiting, so keeping 16 loses nothing and stops the value
        // from growing.
        value = (value << 6 | static_cast<unsigned>(digit)) & 0xFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes->push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    // What the padding leaves over of the last digit: another text of the
    // same bytes unless zero.
    return (value & ((1u << bits) - 1)) == 0;
}

// Unlike the overload above, this one leaves the output untouched on failure.
bool DecodeBase64(std::string_view text, std::size_t size, std::vector<unsigned char>* bytes) {
    std::string decoded;
    if (!DecodeBase64(text, &decoded) || decoded.size() != size) return false;
    bytes->assign(decoded.begin(), decoded.end());
    return true;
}

}  // namespace vl
