// What only Linux shows: files that announce more than they deliver, and a
// process whose address space is capped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/digest.h"
#include "platform/text.h"
#include "process_runner.h"
#include "temp_dir.h"

namespace {

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

TEST(Digest, FileDeliveringLessThanItsSizeIsAShortRead) {
    // sysfs files announce a page but deliver only their text.
    const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                                "/sys/devices/system/cpu/online", "/sys/kernel/uevent_seqnum"};
    for (const char* path : candidates) {
        struct stat st {};
        if (stat(path, &st) != 0 || st.st_size != 4096) continue;
        unsigned char* buffer = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(vl::ReadWholeFile(U(path), &buffer, &length), vl::kReadShort) << path;
        std::u16string digest = u"kept";
        EXPECT_EQ(vl::HashFile(U(path), &digest), vl::HashFileResult::CannotRead);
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
