#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/digest.h"
#include "platform/file.h"
#include "platform/text.h"
#include "process_runner.h"
#include "temp_dir.h"

namespace {

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

TEST(Digest, KnownVectors) {
    struct Case {
        std::string content;
        std::u16string digest;
    };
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
        std::u16string digest = u"previous";
        EXPECT_EQ(vl::HashFile(U(dir.Path("f")), &digest), vl::kHashOk);
        EXPECT_EQ(digest, c.digest) << c.content;
    }
}

TEST(Digest, FailuresLeaveTheCallersDigestAlone) {
    vltest::TempDir dir;
    dir.WriteFile("held", "content");
    mkdir(dir.Path("folder").c_str(), 0700);
    platform::File writer = platform::File::CreateAlways(U(dir.Path("held")));
    ASSERT_TRUE(writer.IsOpen());
    for (const char* name : {"missing", "folder", "held"}) {
        std::u16string digest = u"kept";
        EXPECT_EQ(vl::HashFile(U(dir.Path(name)), &digest), vl::kHashCannotRead) << name;
        EXPECT_EQ(digest, u"kept");
        unsigned char* buffer = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(vl::ReadWholeFile(U(dir.Path(name)), &buffer, &length), vl::kReadCannotOpen);
        EXPECT_EQ(buffer, nullptr);
    }
}

TEST(Digest, FileDeliveringLessThanItsSizeIsAShortRead) {
    // sysfs files announce a page but deliver only their text.
    const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                                "/sys/devices/system/cpu/online", "/sys/kernel/uevent_seqnum"};
    for (const char* path : candidates) {
        struct stat st{};
        if (stat(path, &st) != 0 || st.st_size != 4096) continue;
        unsigned char* buffer = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(vl::ReadWholeFile(U(path), &buffer, &length), vl::kReadShort) << path;
        std::u16string digest = u"kept";
        EXPECT_EQ(vl::HashFile(U(path), &digest), vl::kHashCannotRead);
        EXPECT_EQ(digest, u"kept");
        return;
    }
    GTEST_SKIP() << "no file here announces more than it delivers";
}

// Memory stays bounded whatever the file's size: the whole-file read fails,
// the digest is taken in pieces.
TEST(Digest, FileLargerThanAnyBufferIsDigestedInPieces) {
    vltest::TempDir dir;
    const std::string big = dir.Path("big");
    vltest::WriteFileBytes(big, "");
    ASSERT_EQ(truncate(big.c_str(), 1L << 30), 0);  // sparse: 1 GiB on no disk
    vltest::RunOptions options;
    options.argv = {VL_BUILD_DIR "/digest_probe", big};
    options.env["ASAN_OPTIONS"] = "allocator_may_return_null=1:max_allocation_size_mb=256";
    options.env["TSAN_OPTIONS"] = "allocator_may_return_null=1:max_allocation_size_mb=256";
    const vltest::RunResult result = vltest::Run(options);
    ASSERT_EQ(result.exitCode, 0) << result.stderrText << result.startError;
    EXPECT_EQ(result.stdoutText, "2 0 cd573cfaace07e7949bc0c46028904ff\n");
}

}  // namespace
