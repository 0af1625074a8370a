// The index of patches beside a manifest, "Update.d/patches.txt": which
// patches the server holds, each turning a file of one content into a file of
// another. Its text, LF after every line:
//
//   vellacor-patches 1
//   manifest <digest of the Update.txt it belongs to>
//   <target digest> <target size> <source digest> <codec> <patch size> <patch digest>
//   ...
//
// Digests are those of the manifest (32 lowercase hexadecimal digits), sizes
// decimal byte counts, one blank between fields. The patch's own digest lets
// a signed index vouch for the patch's bytes before any decoder reads them. The patch itself is
// "Update.d/patches/<source digest>-<target digest>.zst": named by content,
// so one patch serves every path that holds that pair, and never changes.
// A line of a codec this build does not know is passed over (a later
// publisher may offer more than one); any other line that is not of this
// form refuses the whole index. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vl {

inline constexpr char kPatchIndexFormat[] = "vellacor-patches 1";
inline constexpr char kPatchCodecZstd[] = "zstd";
// Paths on the server, below the base URL.
inline constexpr char kPatchIndexPath[] = "Update.d/patches.txt";
inline constexpr char kPatchIndexSignaturePath[] = "Update.d/patches.txt.minisig";
inline constexpr char kPatchFolderPath[] = "Update.d/patches/";
// Larger than any index of a manifest the updater accepts, several releases
// back; a longer body is refused unread.
inline constexpr std::uint64_t kPatchIndexSizeLimit = 16u << 20;

struct PatchEntry {
    std::string target;  // digest of the file the patch makes
    std::uint64_t targetSize = 0;
    std::string source;  // digest of the file the patch starts from
    std::string codec = kPatchCodecZstd;
    std::uint64_t patchSize = 0;
    std::string patchDigest;  // of the patch file itself
};

// "<source>-<target>.zst", the patch's file name.
std::string PatchFileName(std::string_view source, std::string_view target);

// The index's text for these entries, in their order.
std::string PatchIndexText(std::string_view manifestDigest, const std::vector<PatchEntry>& entries);

class PatchIndex {
  public:
    // False, with the reason in *why (for the log), when the text is no
    // index of this format; nothing is kept then.
    bool Parse(std::string_view text, std::string* why);

    const std::string& ManifestDigest() const { return manifest_; }
    // The zstd patch from source to target, or null.
    const PatchEntry* Find(std::string_view source, std::string_view target) const;
    size_t Size() const { return entries_.size(); }

  private:
    std::string manifest_;
    std::unordered_map<std::string, PatchEntry> entries_;  // by "<source>-<target>"
};

}  // namespace vl
