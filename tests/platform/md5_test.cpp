/*
 * Checks the MD5 steps against known digests and in the wrong order. A helper takes a text through
 * Begin, Update for each piece and Finish, so the same table serves whole and divided input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/md5.h"

namespace {

// Writes the high half of each byte first, in lower case as in the expected digests: 0xD4 becomes
// "d4".
std::string Hex(const std::uint8_t* value) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += kHex[value[i] >> 4];
        out += kHex[value[i] & 0xF];
    }
    return out;
}

std::string Md5Of(const std::string& text, size_t piece) {
    platform::Md5Hash hash;
    EXPECT_EQ(hash.Begin(), platform::Md5Result::Ok);
    // The piece size must not be zero, or the loop would not advance. An empty text makes no
    // Update call at all.
    for (size_t done = 0; done < text.size(); done += piece) {
        EXPECT_EQ(hash.Update(text.data() + done, std::min(piece, text.size() - done)),
                  platform::Md5Result::Ok);
    }
    std::uint8_t value[16];
    EXPECT_EQ(hash.Finish(value), platform::Md5Result::Ok);
    return Hex(value);
}

// RFC 1321's own test suite, given whole and in pieces that cut its blocks.
TEST(Md5, RfcValuesWholeAndInPieces) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        // The added one keeps the piece size above zero for the empty text.
        EXPECT_EQ(Md5Of(c.text, c.text.size() + 1), c.digest) << c.text;
        // Seven does not divide the 64-byte block: in the 80-character text the tenth piece covers
        // bytes 63 to 69 and so crosses the boundary.
        EXPECT_EQ(Md5Of(c.text, 7), c.digest) << c.text;
    }
}

TEST(Md5, StepsOutOfOrderFailWithTheirStep) {
    platform::Md5Hash hash;
    std::uint8_t value[16];
    EXPECT_EQ(hash.Update("x", 1), platform::Md5Result::DataFailed);
    EXPECT_EQ(hash.Finish(value), platform::Md5Result::ValueFailed);
    EXPECT_EQ(hash.Begin(), platform::Md5Result::Ok);
    // A second Begin while a hash is still under way is refused.
    EXPECT_EQ(hash.Begin(), platform::Md5Result::NoContext);
}

}  // namespace
