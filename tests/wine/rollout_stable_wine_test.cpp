// The stable channel beside beta with the Windows build under Wine: a server
// folder written by the Linux vellacor-publish with the Windows build's test
// key, and the Windows Updater-signed.exe. A manifest signed for beta is no
// stable release, even served as the top-level Update.txt.
#include <unistd.h>

#include <memory>
#include <string>

#include "fleet.h"
#include "rollout_site.h"
#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

constexpr int kUpdated = 0;

// Both releases hold Vellacor.exe with different bytes and one file of their own, so a folder that
// mixes A and B cannot pass for A: either Vellacor.exe differs or Data\a.txt is absent.
const ReleaseFiles kReleaseA = {{"Vellacor.exe", "vellacor A\n"}, {"Data\\a.txt", "only in A\n"}};
const ReleaseFiles kReleaseB = {{"Vellacor.exe", "vellacor B\n"}, {"Data\\b.txt", "only in B\n"}};

class RolloutStableWine : public WineUpdaterTest {
  protected:
    void SetUp() override {
        const std::string keys = WindowsBuildDir() + "/test-release-key";
        if (::access((keys + "/release.key").c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no test key in " << keys << " (minisign missing there?)";
        }
        // A skip raised inside a called function ends only that function, so IsSkipped() has to be
        // asked before the server and the site are set up.
        InstallUpdater("Updater-signed.exe");
        if (IsSkipped()) return;
        StartServer();
        site_ = std::make_unique<RolloutSite>(release_.path(), keys + "/release.key");
        WriteRelease(releaseA_.path(), kReleaseA);
        WriteRelease(releaseB_.path(), kReleaseB);
        ASSERT_TRUE(site_->Channel("stable", releaseA_.path()));
        // The digest is taken while the top-level Update.txt is still the stable manifest of A;
        // the test later overwrites that file with the beta one.
        digestA_ = Md5(release_.ReadFile("Update.txt"));
        const RunResult r = Updater({"--unattended"});
        ASSERT_EQ(r.exitCode, kUpdated) << r.stderrText << LogLines();
        ASSERT_TRUE(Holds(prog_, digestA_, kReleaseA));
    }

    // Compares the manifest hash that the updater recorded as its last one first, then the bytes
    // of the listed files. The first difference ends the check and is named in the failure. Files
    // in the folder that the list does not name go unnoticed.
    static ::testing::AssertionResult Holds(const TempDir& folder, const std::string& digest,
                                            const ReleaseFiles& files) {
        const std::string hash =
            IniValue(ReadFileOrEmpty(folder.Path("Config/Update.ini")), "Last", "Hash");
        if (hash != digest) return ::testing::AssertionFailure() << "on manifest " << hash;
        for (const auto& [path, bytes] : files) {
            if (ReadFileOrEmpty(folder.Path(LocalPath(path))) != bytes) {
                return ::testing::AssertionFailure() << path << " is not the release's";
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Created in SetUp, once the key is known to be readable, because the site takes the key's
    // path when it is constructed.
    std::unique_ptr<RolloutSite> site_;
    TempDir releaseA_{"vl-release-a"};
    TempDir releaseB_{"vl-release-b"};
    std::string digestA_;
};

TEST_F(RolloutStableWine, ABetaManifestServedAsTheStableOneIsRefused) {
    ASSERT_TRUE(site_->Channel("beta", releaseB_.path()));
    // Manifest and signature are copied as a pair, so the signature still fits the bytes. What is
    // left to refuse is the channel it was made for, which the logged line below confirms.
    for (const std::string file : {"Update.txt", "Update.txt.minisig"}) {
        release_.WriteFile(file, release_.ReadFile("Update.d/channels/beta/" + file));
    }
    const std::string state = prog_.ReadFile("Config/Update.ini");
    const RunResult r = Updater({"--unattended"});
    EXPECT_NE(r.exitCode, kUpdated) << r.stderrText;
    EXPECT_EQ(prog_.ReadFile("Config/Update.ini"), state);
    EXPECT_TRUE(Holds(prog_, digestA_, kReleaseA));
    EXPECT_TRUE(Logged("Update.txt was signed for another channel than stable")) << LogLines();
    // Data\b.txt belongs to B alone, so a request for it would mean that the updater had begun to
    // follow the refused manifest.
    EXPECT_FALSE(Fetched("/Data/b.txt"));
}

}  // namespace
}  // namespace vltest
