#include "tools/publish/patch_make.h"

// ZSTD_getCParams: the level's own parameters, which decide on long-distance
// matching as the zstd tool does.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/digest.h"
#include "engine/patch_decode.h"
#include "engine/patch_index.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tools/publish/manifest_text.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/stream_digest.h"

namespace vl::publish {

namespace {

namespace fs = std::filesystem;

constexpr int kLevel = 19;

struct CContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// Whether a window of this size outruns what the level's match finder
// reaches by itself; the zstd tool adds long-distance matching then, which
// finds the old file's far parts in a large file.
bool NeedsLongMatching(int windowLog, std::uint64_t sourceSize, std::uint64_t targetSize) {
    const ZSTD_compressionParameters level = ZSTD_getCParams(
        kLevel, static_cast<unsigned long long>(targetSize), static_cast<size_t>(sourceSize));
    const int cycleLog =
        static_cast<int>(level.chainLog) - (level.strategy >= ZSTD_btlazy2 ? 1 : 0);
    return windowLog > cycleLog;
}

enum class Compressed { Ok, TooLarge, Failed };

// Compresses the target against the source into `out`, giving up as soon
// as the output is no longer clearly smaller.
Compressed Compress(const PatchSource& source, const PatchPair& pair, std::FILE* out,
                    std::uint64_t* written, std::string* why) {
    const std::unique_ptr<ZSTD_CCtx, CContextFree> context(ZSTD_createCCtx());
    if (!context) {
        *why = "no memory to compress it";
        return Compressed::Failed;
    }
    const int windowLog = PatchWindowLog(source.size, pair.targetSize);
    const auto set = [&](ZSTD_cParameter parameter, int value) {
        return !ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), parameter, value));
    };
    if (!set(ZSTD_c_compressionLevel, kLevel) || !set(ZSTD_c_windowLog, windowLog) ||
        !set(ZSTD_c_checksumFlag, 1) || !set(ZSTD_c_contentSizeFlag, 1) ||
        (NeedsLongMatching(windowLog, source.size, pair.targetSize) &&
         !set(ZSTD_c_enableLongDistanceMatching, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context.get(), pair.targetSize)) ||
        ZSTD_isError(ZSTD_CCtx_refPrefix(context.get(), source.bytes.get(),
                                         static_cast<size_t>(source.size)))) {
        *why = "libzstd refuses the parameters of a patch";
        return Compressed::Failed;
    }
    const platform::File target = platform::File::OpenForReading(UpdaterChars(pair.targetPath));
    if (!target.IsOpen()) {
        *why = "cannot be read";
        return Compressed::Failed;
    }
    std::vector<char> input(ZSTD_CStreamInSize());
    std::vector<char> output(ZSTD_CStreamOutSize());
    *written = 0;
    for (bool last = false; !last;) {
        size_t got = 0;
        if (!target.Read(input.data(), input.size(), &got)) {
            *why = "cannot be read";
            return Compressed::Failed;
        }
        last = got < input.size();  // Read goes on to the end of the file or the buffer
        ZSTD_inBuffer pending{input.data(), got, 0};
        for (;;) {
            ZSTD_outBuffer made{output.data(), output.size(), 0};
            const size_t left = ZSTD_compressStream2(context.get(), &made, &pending,
                                                     last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left)) {
                // A file that changed its size since it was digested ends here.
                *why = std::string("cannot be compressed: ") + ZSTD_getErrorName(left);
                return Compressed::Failed;
            }
            if (made.pos > 0 && std::fwrite(output.data(), 1, made.pos, out) != made.pos) {
                *why = std::string("cannot write its patch: ") + std::strerror(errno);
                return Compressed::Failed;
            }
            *written += made.pos;
            if (!ClearlySmaller(*written, pair.targetSize)) return Compressed::TooLarge;
            if (last ? left == 0 : pending.pos == pending.size) break;
        }
    }
    return Compressed::Ok;
}

// Whether the patch file gives the target, byte count and digest, decoded
// as the updater decodes it; *size receives the patch's size.
bool GivesTarget(const PatchSource& source, const std::string& patchPath, const PatchPair& pair,
                 std::uint64_t* size) {
    const platform::File patch = platform::File::OpenForReading(UpdaterChars(patchPath));
    platform::Md5Hash hash;
    if (!patch.IsOpen() || !patch.GetSize(size) || hash.Begin() != platform::Md5Result::Ok) {
        return false;
    }
    const PatchResult result =
        ApplyPatch(source, patch, pair.targetSize, [&](const void* data, std::size_t bytes) {
            return hash.Update(data, bytes) == platform::Md5Result::Ok;
        });
    std::string digest;
    return result == PatchResult::Ok && FinishDigest(hash, &digest) && digest == pair.targetDigest;
}

// The patch file's own digest, for the index: clients check it before they
// decode a byte.
bool PatchDigest(const std::string& patchPath, std::string* digest) {
    std::u16string text;
    if (HashFile(UpdaterChars(patchPath), &text) != HashFileResult::Ok) return false;
    *digest = platform::ToUtf8(text);
    return true;
}

PatchMade Failure(std::string problem) {
    PatchMade made;
    made.problem = std::move(problem);
    return made;
}

}  // namespace

bool ClearlySmaller(std::uint64_t patchSize, std::uint64_t targetSize) {
    return patchSize * 5 <= targetSize * 4;
}

PatchMade MakePatch(const PatchPair& pair) {
    const std::string path =
        std::string(kPatchFolderPath) + PatchFileName(pair.sourceDigest, pair.targetDigest);
    PatchSource source;
    if (!LoadPatchSource(UpdaterChars(pair.sourcePath), kLargestPatchedFile, &source)) {
        return Failure("the old file " + Quoted(pair.sourcePath) + " cannot be read whole");
    }
    PatchMade made;
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) {
        std::uint64_t size = 0;
        if (GivesTarget(source, path, pair, &size) && PatchDigest(path, &made.digest)) {
            made.outcome = ClearlySmaller(size, pair.targetSize) ? PatchOutcome::Kept
                                                                 : PatchOutcome::NotSmaller;
            made.size = size;
            return made;
        }
        made.replaced = true;
    }

    fs::create_directories(kPatchFolderPath, error);
    std::string temporary;
    std::string why;
    std::FILE* file = CreateTemporary(TemporaryPrefixBeside(path), &temporary, &why);
    if (file == nullptr)
        return Failure("cannot create a patch in " + Quoted(kPatchFolderPath) + ": " + why);
    std::uint64_t written = 0;
    Compressed compressed = Compress(source, pair, file, &written, &why);
    if (compressed == Compressed::Ok && !platform::FlushStreamToDisk(file)) {
        why = std::string("cannot write its patch: ") + std::strerror(errno);
        compressed = Compressed::Failed;
    }
    if (std::fclose(file) != 0 && compressed == Compressed::Ok) {
        why = std::string("cannot write its patch: ") + std::strerror(errno);
        compressed = Compressed::Failed;
    }
    const auto discard = [&] { fs::remove(temporary, error); };
    if (compressed == Compressed::TooLarge) {
        discard();
        made.outcome = PatchOutcome::NotSmaller;
        return made;
    }
    if (compressed == Compressed::Failed) {
        discard();
        return Failure(why);
    }
    if (!GivesTarget(source, temporary, pair, &made.size)) {
        discard();
        return Failure(
            "its patch, made now, does not give it back when decoded; "
            "the file may have changed while publishing");
    }
    if (!PatchDigest(temporary, &made.digest)) {
        discard();
        return Failure("its patch, made now, cannot be read back");
    }
    why = PutInPlace(temporary, path);
    if (!why.empty()) return Failure(Quoted(path) + " " + why);
    made.outcome = PatchOutcome::Made;
    return made;
}

}  // namespace vl::publish
