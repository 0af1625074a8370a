#include "engine/patch_decode.h"

#include <zstd.h>

#include <algorithm>
#include <new>

namespace vl {

namespace {

struct DContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

int PatchWindowLog(std::uint64_t sourceSize, std::uint64_t targetSize) {
    const std::uint64_t larger = std::max<std::uint64_t>({sourceSize, targetSize, 1});
    int log = 0;
    while (log < 63 && (std::uint64_t{1} << log) <= larger) ++log;
    // zstd's own bounds (its advanced API): 1 KiB to 2 GiB, 1 GiB on 32 bits.
    return std::clamp(log, 10, sizeof(size_t) == 4 ? 30 : 31);
}

const char16_t* PatchResultText(PatchResult result) {
    switch (result) {
        case PatchResult::Ok:
            return u"applies";
        case PatchResult::SourceUnreadable:
            return u"cannot be applied: the installed file could not be read";
        case PatchResult::PatchUnreadable:
            return u"could not be read";
        case PatchResult::Corrupt:
            return u"is damaged, cut, or made for other contents";
        case PatchResult::TooLong:
            return u"makes a file longer than listed";
        case PatchResult::TooShort:
            return u"makes a file shorter than listed";
        case PatchResult::Trailing:
            return u"has bytes after its end";
        case PatchResult::WriteFailed:
            return u"could not be written out";
        case PatchResult::Stopped:
            return u"was stopped";
    }
    return u"";
}

bool LoadPatchSource(std::u16string_view path, std::uint64_t limit, PatchSource* source) {
    const platform::File file = platform::File::OpenForReading(path);
    std::uint64_t size = 0;
    if (!file.IsOpen() || !file.GetSize(&size) || size > limit) return false;
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size + 1]);
    if (!bytes) return false;
    // One more than the size asks: a file that grew meanwhile is no source.
    size_t got = 0;
    if (!file.Read(bytes.get(), static_cast<size_t>(size) + 1, &got) || got != size) return false;
    source->bytes = std::move(bytes);
    source->size = size;
    return true;
}

PatchResult ApplyPatch(const PatchSource& source, const platform::File& patch,
                       std::uint64_t targetSize, const PatchSink& sink,
                       const std::atomic<bool>* stop) {
    const std::unique_ptr<ZSTD_DCtx, DContextFree> context(ZSTD_createDCtx());
    if (!context) return PatchResult::WriteFailed;
    if (ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax,
                                            PatchWindowLog(source.size, targetSize))) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(context.get(), source.bytes.get(),
                                         static_cast<size_t>(source.size)))) {
        return PatchResult::Corrupt;
    }
    const size_t inCapacity = ZSTD_DStreamInSize();
    const size_t outCapacity = ZSTD_DStreamOutSize();
    const std::unique_ptr<char[]> in(new (std::nothrow) char[inCapacity]);
    const std::unique_ptr<char[]> out(new (std::nothrow) char[outCapacity]);
    if (!in || !out) return PatchResult::WriteFailed;

    std::uint64_t made = 0;
    bool frameEnded = false;
    for (;;) {
        if (stop != nullptr && stop->load()) return PatchResult::Stopped;
        size_t got = 0;
        if (!patch.Read(in.get(), inCapacity, &got)) return PatchResult::PatchUnreadable;
        if (got == 0) break;
        if (frameEnded) return PatchResult::Trailing;
        ZSTD_inBuffer input{in.get(), got, 0};
        // A full output buffer may hold back more of what this input makes:
        // it is drained before the next read.
        bool outputFull = false;
        while (input.pos < input.size || (outputFull && !frameEnded)) {
            if (frameEnded) return PatchResult::Trailing;
            ZSTD_outBuffer output{out.get(), outCapacity, 0};
            const size_t left = ZSTD_decompressStream(context.get(), &output, &input);
            if (ZSTD_isError(left)) return PatchResult::Corrupt;
            if (output.pos > targetSize - made) return PatchResult::TooLong;
            if (output.pos > 0 && !sink(out.get(), output.pos)) return PatchResult::WriteFailed;
            made += output.pos;
            frameEnded = left == 0;
            outputFull = output.pos == outCapacity;
        }
    }
    if (!frameEnded) return PatchResult::Corrupt;
    return made == targetSize ? PatchResult::Ok : PatchResult::TooShort;
}

}  // namespace vl
