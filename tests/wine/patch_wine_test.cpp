// The Windows Updater.exe under Wine makes a changed file from its patch (a
// frame of the reference encoder, zstd --patch-from) and, beside it, fetches
// whole a file whose patch is cut.
#include <string>
#include <vector>

#include "reference_patch.h"
#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

class PatchWine : public WineUpdaterTest {
  protected:
    // The patch below the release's Update.d, `cut` bytes short; its index line.
    std::string PublishPatch(const std::string& from, const std::string& to, size_t cut) {
        std::string bytes = ReferencePatch(release_, from, to);
        EXPECT_FALSE(bytes.empty());
        bytes.resize(bytes.size() - cut);
        release_.WriteFile("Update.d/patches/" + Md5(from) + "-" + Md5(to) + ".zst", bytes);
        return Md5(to) + " " + std::to_string(to.size()) + " " + Md5(from) + " zstd " +
               std::to_string(bytes.size()) + " " + Md5(bytes);
    }
};

TEST_F(PatchWine, AChangedFileComesAsItsPatchAndOneWithACutPatchWhole) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    const std::string before = PatternedBytes(1u << 20, 'a');
    const std::string a = before.substr(0, 7000) + "the next release" + before.substr(7000);
    const std::string b = before + "grown";
    prog_.WriteFile("a.bin", before);
    prog_.WriteFile("sub/b.bin", before);
    const std::string manifest = Publish({{"a.bin", a}, {"sub\\b.bin", b}});
    const std::string index = "vellacor-patches 1\nmanifest " + Md5(manifest) + "\n" +
                              PublishPatch(before, a, 0) + "\n" + PublishPatch(before, b, 100) +
                              "\n";
    release_.WriteFile("Update.d/patches.txt", index);

    const RunResult run = Updater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText << LogLines();
    EXPECT_TRUE(ReadFileOrEmpty(prog_.Path("a.bin")) == a);
    EXPECT_TRUE(ReadFileOrEmpty(prog_.Path("sub/b.bin")) == b);
    EXPECT_FALSE(Fetched("/a.bin")) << nginx_.AccessLog();
    EXPECT_TRUE(Fetched("/sub/b.bin")) << nginx_.AccessLog();
    EXPECT_TRUE(Logged("The patch for sub\\b.bin is damaged, cut, or made for other contents"))
        << LogLines();
    EXPECT_FALSE(prog_.Exists("Update.d"));
}

}  // namespace
}  // namespace vltest
