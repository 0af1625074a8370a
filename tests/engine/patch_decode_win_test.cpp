// The Windows build's libzstd (static, built from Debian's source) under
// Wine: a frame made against the installed bytes decodes through ApplyPatch
// from a Windows file, over more than one output buffer.
#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <string>

#include "engine/patch_decode.h"
#include "platform/file.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

TEST(WindowsPatchDecode, MakesTheTargetFromTheInstalledFile) {
    // Incompressible bytes: only references into the source keep the frame small.
    std::mt19937 random(7);
    std::string source(600 * 1024, '\0');
    for (char& c : source) c = static_cast<char>(random());
    std::string target = source;
    target.insert(300 * 1024, std::string(4096, 'n'));
    target.replace(10, 100, std::string(100, 'e'));

    ZSTD_CCtx* const cctx = ZSTD_createCCtx();
    ASSERT_NE(cctx, nullptr);
    std::string frame(ZSTD_compressBound(target.size()), '\0');
    ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 20)));
    ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1)));
    ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_refPrefix(cctx, source.data(), source.size())));
    const size_t frameSize =
        ZSTD_compress2(cctx, frame.data(), frame.size(), target.data(), target.size());
    ZSTD_freeCCtx(cctx);
    ASSERT_FALSE(ZSTD_isError(frameSize)) << ZSTD_getErrorName(frameSize);
    ASSERT_LT(frameSize, 16u * 1024);
    ASSERT_GT(target.size(), 2 * ZSTD_DStreamOutSize());
    frame.resize(frameSize);

    vltest::TempDir dir;
    dir.WriteFile("installed", source);
    dir.WriteFile("patch.zst", frame);
    vl::PatchSource installed;
    ASSERT_TRUE(vl::LoadPatchSource(U(dir.Path("installed")), source.size(), &installed));
    const platform::File patch = platform::File::OpenForReading(U(dir.Path("patch.zst")));
    ASSERT_TRUE(patch.IsOpen());
    std::string made;
    const vl::PatchSink sink = [&made](const void* data, std::size_t size) {
        made.append(static_cast<const char*>(data), size);
        return true;
    };
    EXPECT_EQ(vl::ApplyPatch(installed, patch, target.size(), sink), vl::PatchResult::Ok);
    EXPECT_TRUE(made == target) << made.size() << " bytes made, " << target.size() << " listed";
}

}  // namespace
