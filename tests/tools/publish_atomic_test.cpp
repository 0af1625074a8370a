// Update.txt is replaced in one step: a server that has the old file open
// keeps serving it whole, and a run that dies while writing leaves the old
// file as it was. What such a run leaves behind is never listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "publish_tool.h"
#include "temp_dir.h"

namespace vltest {
namespace {

constexpr char kOld[] = "d41d8cd98f00b204e9800998ecf8427e    old.txt\n";

// Forty files of "data", more than the 512 bytes the killed run may write;
// returns the manifest that lists them.
std::string FillRelease(const TempDir& release) {
    release.WriteFile("Update.txt", kOld);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("file" + std::to_string(i) + ".dat");
    std::string manifest;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        release.WriteFile(name, "data");
        manifest += "8d777f385d3dfec8815d20f7496026dc    " + name + "\n";
    }
    return manifest;
}

TEST(PublishAtomic, ReaderOfTheOldFileKeepsItWhole) {
    TempDir release("vl-atomic");
    const std::string expected = FillRelease(release);
    std::ifstream served(release.Path("Update.txt"), std::ios::binary);
    ASSERT_TRUE(served.is_open());

    const RunResult run = RunPublishTool({release.path()});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;

    const std::string old((std::istreambuf_iterator<char>(served)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(old, kOld);
    EXPECT_EQ(release.ReadFile("Update.txt"), expected);
}

TEST(PublishAtomic, RunKilledWhileWritingLeavesTheOldFile) {
    TempDir release("vl-atomic");
    const std::string expected = FillRelease(release);
    release.WriteFile("Update.txt.minisig", "the old manifest's signature\n");
    // A file size limit of 512 bytes: the kernel stops the tool (SIGXFSZ)
    // half-way through writing the new manifest.
    const RunResult killed = vltest::Run(RunOptions{
        {"/bin/sh", "-c", "ulimit -f 1; exec \"$0\" \"$@\"", kPublishTool, release.path()}});
    EXPECT_NE(killed.exitCode, 0);
    EXPECT_EQ(release.ReadFile("Update.txt"), kOld);
    // Still the signature of the manifest beside it.
    EXPECT_EQ(release.ReadFile("Update.txt.minisig"), "the old manifest's signature\n");
    std::vector<std::string> leftovers;
    for (const std::string& path : TreeOf(release.path())) {
        if (path.rfind("Update.txt.", 0) == 0 && path != "Update.txt.minisig") {
            leftovers.push_back(path);
        }
    }
    ASSERT_EQ(leftovers.size(), 1u) << "expected the half-written file";

    const RunResult next = RunPublishTool({release.path()});
    ASSERT_EQ(next.exitCode, 0) << next.stderrText;
    EXPECT_NE(next.stderrText.find("not listing \"" + leftovers[0] + "\""), std::string::npos)
        << next.stderrText;
    EXPECT_EQ(release.ReadFile("Update.txt"), expected);
    EXPECT_FALSE(release.Exists("Update.txt.minisig"));
}

}  // namespace
}  // namespace vltest
