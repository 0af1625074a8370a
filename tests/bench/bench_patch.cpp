// The cost of placing one changed file from a patch, against that of placing
// it whole: both write the new file and digest its bytes on the way, as the
// updater does with what it receives; neither flushes to the disk.
//   bench_patch apply OLD PATCH TARGET_SIZE OUT
//   bench_patch copy NEW OUT
// Prints the result, the new file's digest, seconds and the peak resident set.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bench_common.h"
#include "engine/digest.h"
#include "engine/patch_decode.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

// The same piece size as HashFile's, so the copy is no slower than it must be.
int Copy(const char* from, const platform::File& out, vl::DigestStream* digest) {
    const platform::File in = platform::File::OpenForReading(platform::FromUtf8(from));
    if (!in.IsOpen()) return 1;
    constexpr size_t kPiece = 1 << 20;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPiece]);
    for (;;) {
        size_t got = 0;
        if (!in.Read(buffer.get(), kPiece, &got)) return 1;
        if (got == 0) return 0;
        digest->Update(buffer.get(), got);
        if (!out.WriteAll(buffer.get(), got)) return 1;
    }
}

// The whole of an apply as the updater pays it: reading the installed file
// in, decoding, writing and digesting.
int Apply(const char* old, const char* patchPath, std::uint64_t targetSize,
          const platform::File& out, vl::DigestStream* digest) {
    vl::PatchSource source;
    if (!vl::LoadPatchSource(platform::FromUtf8(old), UINT64_MAX, &source)) return 1;
    const platform::File patch = platform::File::OpenForReading(platform::FromUtf8(patchPath));
    if (!patch.IsOpen()) return 1;
    const vl::PatchResult result =
        vl::ApplyPatch(source, patch, targetSize, [&](const void* data, std::size_t size) {
            digest->Update(data, size);
            return out.WriteAll(data, size);
        });
    if (result != vl::PatchResult::Ok) {
        std::fprintf(stderr, "the patch %s\n",
                     platform::ToUtf8(vl::PatchResultText(result)).c_str());
        return 10 + static_cast<int>(result);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (!(mode == "apply" && argc == 6) && !(mode == "copy" && argc == 4)) {
        std::fprintf(stderr,
                     "usage: bench_patch apply OLD PATCH TARGET_SIZE OUT\n"
                     "       bench_patch copy NEW OUT\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const platform::File out = platform::File::CreateAlways(platform::FromUtf8(argv[argc - 1]));
    if (!out.IsOpen()) return 1;
    vl::DigestStream digest;
    const int result =
        mode == "apply" ? Apply(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), out, &digest)
                        : Copy(argv[2], out, &digest);
    std::u16string value;
    const bool digested = digest.Finish(&value);
    const double seconds = vlbench::Seconds(start);
    std::printf("result=%d digest=%s seconds=%.3f peak_rss_kib=%ld\n", result,
                digested ? platform::ToUtf8(value).c_str() : "-", seconds, vlbench::PeakRssKiB());
    return result != 0 ? result : digested ? 0 : 1;
}
