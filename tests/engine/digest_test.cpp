/*
 * Checks the MD5 digest of a file as lowercase hex, and what a caller is left with when the file
 * cannot be read. Real files in a temporary folder are opened by path. The failure cases also run
 * the whole-file read, which reports through a code and a buffer instead of an enum and a string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/digest.h"
#include "platform/file.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

TEST(Digest, KnownVectors) {
    struct Case {
        std::string content;
        std::u16string digest;
    };
    // The last content carries its length of 4, because a string built from the bare literal would
    // end at the leading zero byte.
    const Case cases[] = {
        {"", u"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", u"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", u"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", u"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", u"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         u"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         u"57edf4a22be3c955ac49da2e2107b67a"},
        {"168", u"006f52e9102a8d3be2fe5614f42ba989"},  // a value whose first byte is 0
        {std::string("\0\xff\r\n", 4), u"a0768490dadf888828db23dd7d19e193"},
    };
    vltest::TempDir dir;
    for (const Case& c : cases) {
        dir.WriteFile("f", c.content);
        // Starts non-empty, so a digest that is appended or never written fails the comparison.
        std::u16string digest = u"previous";
        EXPECT_EQ(vl::HashFile(U(dir.Path("f")), &digest), vl::HashFileResult::Ok);
        EXPECT_EQ(digest, c.digest) << c.content;
    }
}

TEST(Digest, FailuresLeaveTheCallersDigestAlone) {
    vltest::TempDir dir;
    dir.WriteFile("held", "content");
    std::filesystem::create_directory(dir.Path("folder"));
    // Declared outside the loop so that the handle stays open throughout: it is the open writer
    // that makes "held" unreadable.
    platform::File writer = platform::File::CreateAlways(U(dir.Path("held")));
    ASSERT_TRUE(writer.IsOpen());
    for (const char* name : {"missing", "folder", "held"}) {
        std::u16string digest = u"kept";
        EXPECT_EQ(vl::HashFile(U(dir.Path(name)), &digest), vl::HashFileResult::CannotRead) << name;
        EXPECT_EQ(digest, u"kept");
        unsigned char* buffer = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(vl::ReadWholeFile(U(dir.Path(name)), &buffer, &length), vl::kReadCannotOpen);
        EXPECT_EQ(buffer, nullptr);
    }
}

}  // namespace
