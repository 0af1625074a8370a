// Publishing again beside Update.txt.minisig: a signature made for other
// bytes than the new manifest's would make clients refuse the release, so it
// goes (with a word to sign again); one beside unchanged bytes stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "publish_tool.h"
#include "temp_dir.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

constexpr char kSignature[] = "untrusted comment: the signature of whatever was there\n";
constexpr char kManifest[] = "2c1743a391305fbf367df8e4f069f9f9    a.txt\n";  // MD5 of "alpha"

struct Republish {
    const char* what;
    std::function<void(const TempDir& release)> before;  // a.txt is there already
    bool kept;
};

const Republish kRepublished[] = {
    {"unchanged manifest", [](const TempDir& r) { r.WriteFile("Update.txt", kManifest); }, true},
    {"a file added",
     [](const TempDir& r) {
         r.WriteFile("Update.txt", kManifest);
         r.WriteFile("b.txt", "beta");
     },
     false},
    {"a file changed",
     [](const TempDir& r) {
         r.WriteFile("Update.txt", kManifest);
         r.WriteFile("a.txt", "ALPHA");
     },
     false},
    // The same lines, other bytes: what was signed is the bytes.
    {"only the line ends differ",
     [](const TempDir& r) {
         r.WriteFile("Update.txt", "2c1743a391305fbf367df8e4f069f9f9    a.txt\r\n");
     },
     false},
    {"no earlier manifest", [](const TempDir&) {}, false},
};

TEST(PublishSignature, RemovedUnlessTheManifestStaysTheSame) {
    for (const Republish& republish : kRepublished) {
        SCOPED_TRACE(republish.what);
        TempDir release("vl-resign");
        release.WriteFile("a.txt", "alpha");
        republish.before(release);
        release.WriteFile("Update.txt.minisig", kSignature);

        const RunResult run = RunPublishTool({release.path()});

        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_EQ(release.Exists("Update.txt.minisig"), republish.kept);
        if (republish.kept) {
            EXPECT_EQ(release.ReadFile("Update.txt.minisig"), kSignature);
        }
        const bool said = run.stderrText.find("removed Update.txt.minisig") != std::string::npos &&
                          run.stderrText.find("sign the new one again") != std::string::npos;
        EXPECT_EQ(said, !republish.kept) << run.stderrText;
    }
}

TEST(PublishSignature, NoSignatureNoWord) {
    TempDir release("vl-resign");
    release.WriteFile("a.txt", "alpha");
    release.WriteFile("Update.txt", "d41d8cd98f00b204e9800998ecf8427e    old.txt\n");
    const RunResult run = RunPublishTool({release.path()});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("minisig"), std::string::npos) << run.stderrText;
    EXPECT_EQ(TreeOf(release.path()), (std::vector<std::string>{"Update.txt", "a.txt"}));
}

// A stale signature that cannot go keeps the old manifest in place too:
// never the new manifest beside the old signature.
TEST(PublishSignature, SignatureThatCannotBeRemovedKeepsTheOldManifest) {
    TempDir release("vl-resign");
    release.WriteFile("a.txt", "alpha");
    release.WriteFile("Update.txt", "d41d8cd98f00b204e9800998ecf8427e    old.txt\n");
    release.WriteFile("Update.txt.minisig/in the way", "x");
    const std::vector<std::string> before = TreeOf(release.path());

    const RunResult run = RunPublishTool({release.path()});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.stderrText.find("\"Update.txt.minisig\": no longer matches and cannot be removed"),
        std::string::npos)
        << run.stderrText;
    EXPECT_EQ(release.ReadFile("Update.txt"), "d41d8cd98f00b204e9800998ecf8427e    old.txt\n");
    EXPECT_EQ(TreeOf(release.path()), before);
}

}  // namespace
}  // namespace vltest
