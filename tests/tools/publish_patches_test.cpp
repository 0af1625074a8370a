// Patches from earlier releases: the index names the manifest just written
// and exactly the files worth a patch, each patch gives the new file from the
// old one (to the updater's decoder and to the zstd tool), a second run keeps
// what is there, and the index's signature goes with the index it signs.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/digest.h"
#include "engine/patch_decode.h"
#include "engine/patch_index.h"
#include "platform/text.h"
#include "publish_tool.h"
#include "temp_dir.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

// Bytes that only a patch from related bytes makes small.
std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The bytes with a few changed and a few inserted: what a new build of a
// file looks like to a patch.
std::string Edited(const std::string& bytes, unsigned seed) {
    const std::string inserted = Noise(100, seed);
    return bytes.substr(0, 1000) + inserted + bytes.substr(1000, 5000) + "edit" +
           bytes.substr(6004);
}

std::string Md5(const std::string& path) {
    std::u16string digest;
    EXPECT_EQ(vl::HashFile(platform::FromUtf8(path), &digest), vl::HashFileResult::Ok) << path;
    return platform::ToUtf8(digest);
}

vl::PatchIndex IndexOf(const TempDir& release) {
    vl::PatchIndex index;
    std::string why;
    EXPECT_TRUE(index.Parse(release.ReadFile("Update.d/patches.txt"), &why)) << why;
    return index;
}

std::string PatchPath(const TempDir& release, const std::string& from, const std::string& to) {
    return release.Path("Update.d/patches/" + vl::PatchFileName(Md5(from), Md5(to)));
}

// The index's line for the pair, and the new file that its patch makes of
// the old one with the updater's decoder.
void ExpectPatch(const TempDir& release, const vl::PatchIndex& index, const std::string& from,
                 const std::string& to) {
    SCOPED_TRACE(from + " to " + to);
    const vl::PatchEntry* entry = index.Find(Md5(from), Md5(to));
    ASSERT_NE(entry, nullptr);
    const std::string patch = PatchPath(release, from, to);
    EXPECT_EQ(entry->targetSize, fs::file_size(to));
    EXPECT_EQ(entry->patchSize, fs::file_size(patch));
    vl::PatchSource source;
    ASSERT_TRUE(vl::LoadPatchSource(platform::FromUtf8(from), 1 << 20, &source));
    const platform::File file = platform::File::OpenForReading(platform::FromUtf8(patch));
    std::string made;
    EXPECT_EQ(vl::ApplyPatch(source, file, entry->targetSize,
                             [&](const void* data, size_t size) {
                                 made.append(static_cast<const char*>(data), size);
                                 return true;
                             }),
              vl::PatchResult::Ok);
    EXPECT_TRUE(made == ReadFileBytes(to));
}

class PatchesFrom : public ::testing::Test {
  protected:
    // An earlier release and the new one: two files changed a little, one
    // replaced by unrelated bytes, one emptied, one added, one the same.
    // The old folder's own Update.txt lies about a.bin, and its Update.d is
    // no release content.
    void SetUp() override {
        old_.WriteFile("a.bin", Noise(20000, 1));
        old_.WriteFile("same.txt", "same");
        old_.WriteFile("sub/c.bin", Noise(30000, 2));
        old_.WriteFile("unrelated.bin", Noise(5000, 3));
        old_.WriteFile("emptied.txt", "was here");
        old_.WriteFile("gone.txt", "gone");
        old_.WriteFile("Update.d/patches.txt", "not an index");

        release_.WriteFile("a.bin", Edited(old_.ReadFile("a.bin"), 4));
        release_.WriteFile("same.txt", "same");
        release_.WriteFile("sub/c.bin", Edited(old_.ReadFile("sub/c.bin"), 5));
        release_.WriteFile("unrelated.bin", Noise(5000, 6));
        release_.WriteFile("emptied.txt", "");
        release_.WriteFile("added.bin", Noise(1000, 7));
        old_.WriteFile("Update.txt", Md5(release_.Path("a.bin")) + "    a.bin\n");
    }

    RunResult Publish(std::vector<std::string> args = {}) const {
        if (args.empty()) args = {"--patches-from", old_.path()};
        args.push_back(release_.path());
        return RunPublishTool(args);
    }

    std::string Old(const std::string& path) const { return old_.Path(path); }
    std::string New(const std::string& path) const { return release_.Path(path); }

    TempDir old_{"vl-old"};
    TempDir release_{"vl-release"};
};

TEST_F(PatchesFrom, IndexListsThePatchesOfTheChangedFilesForTheNewManifest) {
    const RunResult run = Publish();

    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string manifest = release_.ReadFile("Update.txt");
    EXPECT_EQ(manifest.find("Update.d"), std::string::npos) << manifest;
    const vl::PatchIndex index = IndexOf(release_);
    EXPECT_EQ(index.ManifestDigest(), Md5(New("Update.txt")));
    // Unrelated bytes make no patch worth listing; an empty file needs none.
    EXPECT_EQ(index.Size(), 2u);
    ExpectPatch(release_, index, Old("a.bin"), New("a.bin"));
    ExpectPatch(release_, index, Old("sub/c.bin"), New("sub/c.bin"));
    const std::string a = fs::path(PatchPath(release_, Old("a.bin"), New("a.bin"))).filename();
    const std::string c =
        fs::path(PatchPath(release_, Old("sub/c.bin"), New("sub/c.bin"))).filename();
    EXPECT_EQ(
        TreeOf(release_.Path("Update.d")),
        (std::vector<std::string>{"patches.txt", "patches/", "patches/" + a, "patches/" + c}));

    // The zstd tool reads them as its own --patch-from frames.
    TempDir decoded("vl-decoded");
    RunOptions decode;
    decode.argv = {VL_ZSTD_CLI,
                   "-q",
                   "-d",
                   "--patch-from=" + Old("a.bin"),
                   PatchPath(release_, Old("a.bin"), New("a.bin")),
                   "-o",
                   decoded.Path("a.bin")};
    const RunResult zstd = vltest::Run(decode);
    EXPECT_TRUE(zstd.ok()) << zstd.stderrText;
    EXPECT_TRUE(ReadFileOrEmpty(decoded.Path("a.bin")) == release_.ReadFile("a.bin"));

    const std::uint64_t aPatch = index.Find(Md5(Old("a.bin")), Md5(New("a.bin")))->patchSize;
    const std::uint64_t cPatch =
        index.Find(Md5(Old("sub/c.bin")), Md5(New("sub/c.bin")))->patchSize;
    const std::uint64_t whole =
        fs::file_size(New("a.bin")) + fs::file_size(New("sub/c.bin")) + 5000 + 0 + 1000;
    const std::string said = "vellacor-publish: from " + ("\"" + old_.path() + "\"") +
                             ": 5 changed files, " + std::to_string(whole) + " bytes whole, " +
                             std::to_string(aPatch + cPatch + 5000 + 0 + 1000) +
                             " bytes with patches\n";
    EXPECT_NE(run.stderrText.find(said), std::string::npos) << said << run.stderrText;
    EXPECT_NE(run.stderrText.find("wrote Update.d/patches.txt listing 2 patches, 2 made now\n"),
              std::string::npos)
        << run.stderrText;
}

// Patches are named by their content: one that still gives its file is kept
// as it is, one that does not is made again, and the index comes out the same.
TEST_F(PatchesFrom, RunAgainKeepsGoodPatchesAndRemakesADamagedOne) {
    ASSERT_EQ(Publish().exitCode, 0);
    const std::string index = release_.ReadFile("Update.d/patches.txt");
    const std::string kept = PatchPath(release_, Old("a.bin"), New("a.bin"));
    const std::string damaged = PatchPath(release_, Old("sub/c.bin"), New("sub/c.bin"));
    const std::string good = ReadFileBytes(damaged);
    WriteFileBytes(damaged, good.substr(0, good.size() - 1) + "x");
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(kept, longAgo);
    fs::last_write_time(damaged, longAgo);

    const RunResult run = Publish();

    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(release_.ReadFile("Update.d/patches.txt"), index);
    EXPECT_EQ(fs::last_write_time(kept), longAgo);
    EXPECT_NE(fs::last_write_time(damaged), longAgo);
    EXPECT_TRUE(ReadFileBytes(damaged) == good);
    EXPECT_NE(run.stderrText.find("did not give its file back when decoded; made again"),
              std::string::npos)
        << run.stderrText;
    EXPECT_NE(run.stderrText.find("listing 2 patches, 1 made now\n"), std::string::npos)
        << run.stderrText;
}

TEST_F(PatchesFrom, TwoOldReleasesShareThePatchOfTheSamePair) {
    TempDir older("vl-older");
    older.WriteFile("a.bin", Edited(old_.ReadFile("a.bin"), 8));  // another old a.bin
    older.WriteFile("sub/c.bin", old_.ReadFile("sub/c.bin"));     // the same old c.bin

    const RunResult run = Publish({"--patches-from", old_.path(), "--patches-from", older.path()});

    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const vl::PatchIndex index = IndexOf(release_);
    EXPECT_EQ(index.Size(), 3u);
    ExpectPatch(release_, index, Old("a.bin"), New("a.bin"));
    ExpectPatch(release_, index, older.Path("a.bin"), New("a.bin"));
    ExpectPatch(release_, index, Old("sub/c.bin"), New("sub/c.bin"));
    // The older release lacks four of the new files: they are fetched whole.
    EXPECT_NE(run.stderrText.find("from \"" + old_.path() + "\": 5 changed files"),
              std::string::npos)
        << run.stderrText;
    EXPECT_NE(run.stderrText.find("from \"" + older.path() + "\": 6 changed files"),
              std::string::npos)
        << run.stderrText;
}

// Update.d is the publisher's own output: never listed, whatever it holds,
// and left alone by a run without old releases.
TEST_F(PatchesFrom, ReleaseWalkPassesOverUpdateD) {
    release_.WriteFile("Update.d/patches.txt", "left as it was");
    release_.WriteFile("Update.d/patches/other.zst", "x");

    const RunResult plain = RunPublishTool({release_.path()});

    ASSERT_EQ(plain.exitCode, 0) << plain.stderrText;
    EXPECT_EQ(release_.ReadFile("Update.d/patches.txt"), "left as it was");
    EXPECT_EQ(release_.ReadFile("Update.txt").find("Update.d"), std::string::npos);
    EXPECT_TRUE(release_.Exists("Update.d/patches/other.zst"));
    EXPECT_EQ(RunPublishTool({"--verify", release_.path()}).exitCode, 0);
}

// A signature of the earlier index goes when the index changes, and only then.
TEST_F(PatchesFrom, IndexSignatureGoesWithItsIndex) {
    ASSERT_EQ(Publish().exitCode, 0);
    constexpr char kSignature[] = "untrusted comment: of the index as it was\n";
    struct Case {
        const char* what;
        const char* changedFile;  // null: nothing changes
        bool kept;
    };
    const Case cases[] = {{"nothing changed", nullptr, true}, {"a file changed", "a.bin", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.changedFile != nullptr) release_.WriteFile(c.changedFile, Noise(20000, 9));
        release_.WriteFile("Update.d/patches.txt.minisig", kSignature);

        const RunResult run = Publish();

        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_EQ(release_.Exists("Update.d/patches.txt.minisig"), c.kept);
        EXPECT_EQ(run.stderrText.find("removed Update.d/patches.txt.minisig") == std::string::npos,
                  c.kept)
            << run.stderrText;
        EXPECT_EQ(IndexOf(release_).ManifestDigest(), Md5(New("Update.txt")));
    }
}

TEST_F(PatchesFrom, RefusedOldReleaseWritesNothing) {
    const RunResult run = Publish({"--patches-from", Old("missing")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find("the old release \"" + Old("missing") + "\" does not exist"),
              std::string::npos)
        << run.stderrText;
    EXPECT_FALSE(release_.Exists("Update.txt"));
    EXPECT_FALSE(release_.Exists("Update.d"));
}

// minisign itself verifies the index's signature, made in the same run as
// the manifest's or by --sign afterwards.
TEST_F(PatchesFrom, IndexSignedAsMinisignSigns) {
    if (std::string(VL_MINISIGN).empty()) GTEST_SKIP() << "minisign is not installed";
    TempDir keys("vl-keys");
    RunOptions generate;
    generate.argv = {VL_MINISIGN, "-G", "-W", "-p", keys.Path("k.pub"), "-s", keys.Path("k.key")};
    generate.stdinText = "";
    ASSERT_TRUE(vltest::Run(generate).ok());
    const auto verifies = [&](const std::string& file) {
        RunOptions verify;
        verify.argv = {VL_MINISIGN, "-Vm", release_.Path(file), "-p", keys.Path("k.pub")};
        verify.stdinText = "";
        const RunResult result = vltest::Run(verify);
        EXPECT_TRUE(result.ok()) << file << ": " << result.stdoutText << result.stderrText;
        return result.stdoutText;
    };

    const RunResult run =
        Publish({"--publish-and-sign", keys.Path("k.key"), "--patches-from", old_.path()});

    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_NE(run.stderrText.find("wrote Update.d/patches.txt.minisig"), std::string::npos)
        << run.stderrText;
    EXPECT_EQ(run.stderrText.find("sign again"), std::string::npos) << run.stderrText;
    EXPECT_NE(verifies("Update.d/patches.txt").find("file:patches.txt\thashed"), std::string::npos);
    verifies("Update.txt");

    fs::remove(release_.Path("Update.d/patches.txt.minisig"));
    const RunResult sign = RunPublishTool({"--sign", keys.Path("k.key"), release_.path()});
    ASSERT_EQ(sign.exitCode, 0) << sign.stderrText;
    verifies("Update.d/patches.txt");
}

}  // namespace
}  // namespace vltest
