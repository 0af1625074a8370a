// Base64 as minisign writes keys and signatures and the proxy password is
// stored: the test vectors of RFC 4648, and the texts that are refused
// because they are not the one text of their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/base64.h"

namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xEF\xFF\x00\x10", 5), "++//ABA="},  // the last two digits and zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vl::EncodeBase64(c.bytes), c.text);
        std::string decoded = "left over";
        EXPECT_TRUE(vl::DecodeBase64(c.text, &decoded)) << c.text;
        EXPECT_EQ(decoded, c.bytes);
    }
}

TEST(Base64, RefusesAnythingButTheOneTextOfItsBytes) {
    for (const char* text : {
             "Zg",            // unpadded
             "Zg=",           // not a multiple of four
             "Zh==",          // bits left over by the padding are not zero
             "Zm9=",          // the same with one "="
             "Z===",          // a lone digit
             "====",          // padding alone
             "Zm=v",          // "=" inside
             "Zm9vYg==Zm9v",  // padding before the end
             "Zm9v\n",        // a line break
             "Zm 9",          // a blank
             "Zm9-",          // the URL alphabet
             "Zm9\xC3",       // not ASCII
         }) {
        std::string decoded;
        EXPECT_FALSE(vl::DecodeBase64(text, &decoded)) << text;
    }
}

TEST(Base64, TheSizedDecodeWantsExactlyThatManyBytes) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(vl::DecodeBase64("Zm9v", 3, &bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{'f', 'o', 'o'}));
    EXPECT_FALSE(vl::DecodeBase64("Zm9v", 2, &bytes));
    EXPECT_FALSE(vl::DecodeBase64("Zm9vYg==", 3, &bytes));
    EXPECT_FALSE(vl::DecodeBase64("Zm9v!", 3, &bytes));
}

}  // namespace
