// Applying a patch: a zstd frame made with the installed file as its prefix
// dictionary ("zstd --patch-from") is decoded, streaming, into whatever the
// caller's sink does with the new file's bytes. The installed file is held in
// memory whole (the frame may refer into any part of it); the decoder's own
// window is capped by the sizes of the two files, so a frame that asks for
// more memory is refused before it gets any. Any thread; nothing shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace vl {

enum class PatchResult : int {
    Ok = 0,
    SourceUnreadable = 1,  // the installed file could not be read whole
    PatchUnreadable = 2,   // reading the patch failed
    Corrupt = 3,           // no frame, a damaged or cut one, or one for another source
    TooLong = 4,           // it makes more than the listed size
    TooShort = 5,          // it ends before the listed size
    Trailing = 6,          // bytes after the frame
    WriteFailed = 7,       // the sink refused the bytes
    Stopped = 8,           // the stop request was set
};

// The window (log 2 of its size) of a --patch-from frame of these two
// files: the smallest power of two above the larger, within zstd's bounds,
// as the zstd tool chooses it. The decoder allows a frame no more: anything
// beyond would be memory spent on a hostile or foreign frame.
int PatchWindowLog(std::uint64_t sourceSize, std::uint64_t targetSize);

// For the log: "the patch ...".
const char16_t* PatchResultText(PatchResult result);

// The installed file's bytes, read once for one patch.
struct PatchSource {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t size = 0;
};

// Reads the whole file; false when it cannot be read or is larger than
// `limit`.
[[nodiscard]] bool LoadPatchSource(std::u16string_view path, std::uint64_t limit,
                                   PatchSource* source);

// Receives the decoded bytes in order; false stops the decoding.
using PatchSink = std::function<bool(const void* data, std::size_t size)>;

// Decodes the patch, read from its start, against the source: exactly
// targetSize bytes go to the sink, or the result says why not (the sink may
// have received a part then). `stop`, when given, is looked at between
// blocks.
[[nodiscard]] PatchResult ApplyPatch(const PatchSource& source, const platform::File& patch,
                                     std::uint64_t targetSize, const PatchSink& sink,
                                     const std::atomic<bool>* stop = nullptr);

}  // namespace vl
