// The patch index's text, and patches decoded against their source: frames
// of the zstd tool and of libzstd give the new file, and every way a patch
// can be wrong ends in a result other than Ok, the sink never taking more
// than the listed size.
#include <gtest/gtest.h>
#include <zstd.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "engine/patch_decode.h"
#include "engine/patch_index.h"
#include "platform/text.h"
#include "reference_patch.h"
#include "temp_dir.h"

namespace vltest {
namespace {

using vl::PatchResult;

const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');
const std::string kM = "0123456789abcdef0123456789abcdef";
const std::string kD(32, 'd');

TEST(PatchIndex, TextOfEntriesParsesBack) {
    const std::vector<vl::PatchEntry> entries = {{kB, 1000, kA, "zstd", 120, kD},
                                                 {kC, 7, kA, "zstd", 0, kD}};
    const std::string text = vl::PatchIndexText(kM, entries);
    EXPECT_EQ(text, "vellacor-patches 1\nmanifest " + kM + "\n" + kB + " 1000 " + kA +
                        " zstd 120 " + kD + "\n" + kC + " 7 " + kA + " zstd 0 " + kD + "\n");
    EXPECT_EQ(vl::PatchFileName(kA, kB), kA + "-" + kB + ".zst");

    vl::PatchIndex index;
    std::string why;
    ASSERT_TRUE(index.Parse(text, &why)) << why;
    EXPECT_EQ(index.ManifestDigest(), kM);
    ASSERT_EQ(index.Size(), 2u);
    const vl::PatchEntry* found = index.Find(kA, kB);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->targetSize, 1000u);
    EXPECT_EQ(found->patchSize, 120u);
    EXPECT_EQ(found->patchDigest, kD);
    EXPECT_EQ(index.Find(kB, kA), nullptr);  // the pair has a direction
}

TEST(PatchIndex, ParsesOrRefusesTheWholeText) {
    const std::string head = "vellacor-patches 1\nmanifest " + kM + "\n";
    const std::string line = kB + " 1000 " + kA + " zstd 120 " + kD + "\n";
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        size_t entries = 0;
    };
    const Case cases[] = {
        {"a good index", head + line, true, 1},
        {"no patches", head, true, 0},
        {"no final line break", head + line.substr(0, line.size() - 1), true, 1},
        {"CR LF",
         "vellacor-patches 1\r\nmanifest " + kM + "\r\n" + kB + " 1000 " + kA + " zstd 120 " + kD +
             "\r\n",
         true, 1},
        {"a codec of a later publisher passed over",
         head + kC + " 5 " + kA + " xdelta 3 " + kD + "\n" + line, true, 1},
        {"a size of 19 digits", head + kB + " 9999999999999999999 " + kA + " zstd 1 " + kD + "\n",
         true, 1},
        {"empty text", "", false},
        {"another first line", "vellacor-patches 2\nmanifest " + kM + "\n" + line, false},
        {"the manifest line missing", "vellacor-patches 1\n" + line, false},
        {"only the first line", "vellacor-patches 1\n", false},
        {"a manifest digest in capitals",
         "vellacor-patches 1\nmanifest 0123456789ABCDEF0123456789ABCDEF\n" + line, false},
        {"a junk line", head + line + "junk\n", false},
        {"an empty line", head + "\n" + line, false},
        {"two blanks", head + kB + "  1000 " + kA + " zstd 120 " + kD + "\n", false},
        {"a digest of 31 digits", head + kB.substr(1) + " 1000 " + kA + " zstd 120 " + kD + "\n",
         false},
        {"a source digest in capitals",
         head + kB + " 1000 " + std::string(32, 'A') + " zstd 1 " + kD + "\n", false},
        {"a size with a leading zero", head + kB + " 01000 " + kA + " zstd 120 " + kD + "\n",
         false},
        {"a patch size beyond 64 bits",
         head + kB + " 1000 " + kA + " zstd 18446744073709551616 " + kD + "\n", false},
        {"a negative size", head + kB + " -1 " + kA + " zstd 120 " + kD + "\n", false},
        {"a field too many", head + kB + " 1000 " + kA + " zstd 120 " + kD + " x\n", false},
        {"no digest of the patch", head + kB + " 1000 " + kA + " zstd 120\n", false},
        {"a patch digest in capitals",
         head + kB + " 1000 " + kA + " zstd 120 " + std::string(32, 'D') + "\n", false},
        {"an empty codec", head + kB + " 1000 " + kA + "  120 " + kD + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vl::PatchIndex index;
        std::string why;
        ASSERT_TRUE(index.Parse(head + line, &why));
        const bool parsed = index.Parse(c.text, &why);
        EXPECT_EQ(parsed, c.parses) << why;
        // A refused text leaves nothing of what was parsed before.
        EXPECT_EQ(index.Size(), c.entries);
        EXPECT_EQ(index.ManifestDigest(), c.parses ? kM : "");
        if (!c.parses) {
            EXPECT_FALSE(why.empty());
        }
    }
}

// Bytes no compressor can shrink: a patch is small only through its source.
std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

struct Frame {
    const std::string* prefix = nullptr;
    int level = 19;
    bool checksum = true;
    int windowLog = 0;  // 0: the level's
};

// A frame of libzstd's. Fed in two calls so that no size is known before:
// the window stays the one asked for.
std::string Compress(const std::string& data, const Frame& frame) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::string out(ZSTD_compressBound(data.size()) + 64, '\0');
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    bool ok =
        !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, frame.level)) &&
        !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, frame.checksum));
    if (frame.windowLog != 0) {
        ok =
            ok && !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, frame.windowLog));
    }
    if (frame.prefix != nullptr) {
        ok = ok && !ZSTD_isError(
                       ZSTD_CCtx_refPrefix(context, frame.prefix->data(), frame.prefix->size()));
    }
    const size_t half = data.size() / 2;
    ZSTD_inBuffer first{data.data(), half, 0};
    ok = ok && !ZSTD_isError(ZSTD_compressStream2(context, &output, &first, ZSTD_e_continue));
    ZSTD_inBuffer rest{data.data() + half, data.size() - half, 0};
    size_t left = 1;
    while (ok && left != 0) {
        left = ZSTD_compressStream2(context, &output, &rest, ZSTD_e_end);
        ok = !ZSTD_isError(left);
    }
    ZSTD_freeCCtx(context);
    EXPECT_TRUE(ok);
    out.resize(output.pos);
    return out;
}

class Patches : public ::testing::Test {
  protected:
    // The new file: the old one with bytes changed, some inserted and some
    // cut, and a tail; larger than the decoder's output buffer.
    void SetUp() override {
        old_ = Noise(300000, 1);
        next_ = old_.substr(0, 1000) + "changed" + old_.substr(1007, 150000) + Noise(2000, 2) +
                old_.substr(160000) + Noise(500, 3);
    }

    // Applies the patch to the source, both written to files first; what the
    // sink took goes to *made.
    PatchResult Apply(const std::string& source, const std::string& patch, std::uint64_t targetSize,
                      std::string* made, bool sinkRefuses = false, bool stopped = false) {
        dir_.WriteFile("source", source);
        dir_.WriteFile("patch", patch);
        vl::PatchSource loaded;
        EXPECT_TRUE(
            vl::LoadPatchSource(platform::FromUtf8(dir_.Path("source")), source.size(), &loaded));
        const platform::File file =
            platform::File::OpenForReading(platform::FromUtf8(dir_.Path("patch")));
        EXPECT_TRUE(file.IsOpen());
        const std::atomic<bool> stop{stopped};
        made->clear();
        return vl::ApplyPatch(
            loaded, file, targetSize,
            [&](const void* data, size_t size) {
                if (sinkRefuses) return false;
                made->append(static_cast<const char*>(data), size);
                return true;
            },
            &stop);
    }

    // The zstd tool's patch, its defaults (a checksum among them) but level 19.
    std::string ToolPatch() {
        const std::string patch = ReferencePatch(dir_, old_, next_, 19);
        EXPECT_FALSE(patch.empty());
        return patch;
    }

    TempDir dir_{"vl-patch"};
    std::string old_;
    std::string next_;
};

TEST_F(Patches, LoadingTheSourceKeepsToItsLimit) {
    dir_.WriteFile("source", "12345");
    const std::u16string path = platform::FromUtf8(dir_.Path("source"));
    vl::PatchSource source;
    ASSERT_TRUE(vl::LoadPatchSource(path, 5, &source));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.bytes.get()), source.size), "12345");
    EXPECT_FALSE(vl::LoadPatchSource(path, 4, &source));
    EXPECT_FALSE(vl::LoadPatchSource(platform::FromUtf8(dir_.Path("missing")), 5, &source));
}

TEST_F(Patches, ToolAndLibraryPatchesMakeTheNewFile) {
    const std::string tool = ToolPatch();
    // The window as --patch-from sets it: just above the larger file.
    const std::string library = Compress(next_, Frame{&old_, 19, true, 19});
    for (const std::string* patch : {&tool, &library}) {
        SCOPED_TRACE(patch == &tool ? "zstd --patch-from" : "libzstd");
        // Only the source makes it small: the new file is noise.
        EXPECT_LT(patch->size(), next_.size() / 20);
        std::string made;
        EXPECT_EQ(Apply(old_, *patch, next_.size(), &made), PatchResult::Ok);
        EXPECT_TRUE(made == next_) << made.size() << " bytes made of " << next_.size();
    }
}

TEST_F(Patches, EveryWrongPatchEndsInItsOwnResult) {
    const std::string patch = ToolPatch();
    std::string otherSource = old_;
    for (size_t i = 0; i < otherSource.size(); i += 64) otherSource[i] ^= 0x55;
    // Noise without a source, once in a window the files' sizes allow and
    // once in one far beyond; several reads of the patch each.
    const std::string small = Noise(200000, 4);
    const std::string inWindow = Compress(small, Frame{nullptr, 3, true, 18});
    const std::string wide = Compress(small, Frame{nullptr, 3, true, 27});
    const std::string none;
    struct Case {
        const char* what;
        const std::string& source;
        std::string patch;
        std::uint64_t targetSize;
        PatchResult result;
        bool sinkRefuses = false;
        bool stopped = false;
    };
    const uint64_t size = next_.size();
    const Case cases[] = {
        {"the patch of another source", otherSource, patch, size, PatchResult::Corrupt},
        {"a shorter source", old_.substr(0, 100000), patch, size, PatchResult::Corrupt},
        {"cut in half", old_, patch.substr(0, patch.size() / 2), size, PatchResult::Corrupt},
        {"cut in its checksum", old_, patch.substr(0, patch.size() - 2), size,
         PatchResult::Corrupt},
        {"no bytes", old_, "", size, PatchResult::Corrupt},
        {"no zstd frame", old_, Noise(5000, 5), size, PatchResult::Corrupt},
        {"listed one byte shorter", old_, patch, size - 1, PatchResult::TooLong},
        {"listed as empty", old_, patch, 0, PatchResult::TooLong},
        {"listed one byte longer", old_, patch, size + 1, PatchResult::TooShort},
        {"a byte after the frame", old_, patch + "x", size, PatchResult::Trailing},
        {"a second frame", old_, patch + patch, size, PatchResult::Trailing},
        {"a byte after a frame of several reads", none, inWindow + "x", small.size(),
         PatchResult::Trailing},
        {"a window within the files' sizes", none, inWindow, small.size(), PatchResult::Ok},
        {"a window beyond the files' sizes", none, wide, small.size(), PatchResult::Corrupt},
        {"a sink that refuses", old_, patch, size, PatchResult::WriteFailed, true},
        {"stopped", old_, patch, size, PatchResult::Stopped, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string made;
        EXPECT_EQ(Apply(c.source, c.patch, c.targetSize, &made, c.sinkRefuses, c.stopped),
                  c.result);
        EXPECT_LE(made.size(), c.targetSize);
        if (c.stopped) {
            EXPECT_TRUE(made.empty());
        }
    }
}

}  // namespace
}  // namespace vltest
