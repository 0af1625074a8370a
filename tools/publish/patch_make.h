// One patch of a release, "Update.d/patches/<source>-<target>.zst" in the
// working directory (the release folder): made with libzstd as
// "zstd -19 --patch-from" makes it, decoded again as the updater decodes it,
// and put in place under its name only once it gives the target's digest.
// Named by content, a patch never changes: one already there that still
// gives its target is kept.
#pragma once

#include <cstdint>
#include <string>

namespace vl::publish {

// Neither file of a pair may be larger: the decoder's window ends at 2 GiB,
// and the updater holds the old file in memory whole.
inline constexpr std::uint64_t kLargestPatchedFile = (std::uint64_t{1} << 31) - 1;

struct PatchPair {
    std::string sourcePath;  // the old file, absolute
    std::string targetPath;  // the new file, relative to the release folder
    std::string sourceDigest;
    std::string targetDigest;
    std::uint64_t targetSize = 0;
};

// A patch of more than four fifths of its file saves too little to be
// worth a second request and the decoding.
bool ClearlySmaller(std::uint64_t patchSize, std::uint64_t targetSize);

enum class PatchOutcome {
    Made,        // written now
    Kept,        // already there, and it gives its target
    NotSmaller,  // not clearly smaller: nothing written
    Failed,
};

struct PatchMade {
    PatchOutcome outcome = PatchOutcome::Failed;
    std::uint64_t size = 0;  // of the patch file, when Made or Kept
    std::string digest;      // of the patch file, when Made or Kept
    bool replaced = false;   // a file of its name was there but gave another target
    std::string problem;     // Failed: why
};

PatchMade MakePatch(const PatchPair& pair);

}  // namespace vl::publish
