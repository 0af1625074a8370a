// What vellacor-publish refuses: everything the updater would refuse or read
// differently, and folders it cannot read. Each refusal names the file,
// ends with a non-zero exit, and leaves an existing Update.txt and its
// signature as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "publish_tool.h"
#include "temp_dir.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

struct Refusal {
    const char* what;
    std::function<void(const TempDir& release)> make;
    std::string named;      // how the message names the file
    const char* user = "";  // who runs the tool: reading is refused only to others than root
};

void File(const TempDir& release, const std::string& path) { release.WriteFile(path, "content"); }

const Refusal kRefusals[] = {
    {"not UTF-8", [](const TempDir& r) { File(r, "caf\xe9.txt"); }, "\"caf\\xe9.txt\""},
    {"control character", [](const TempDir& r) { File(r, "tab\there.txt"); },
     "\"tab\\x09here.txt\""},
    {"Ctrl-Z, the reader's end of file", [](const TempDir& r) { File(r, "z\x1a.txt"); },
     "\"z\\x1a.txt\""},
    {"backslash", [](const TempDir& r) { File(r, "dir/back\\slash.txt"); },
     "\"dir/back\\slash.txt\""},
    {"colon", [](const TempDir& r) { File(r, "c:olon.txt"); }, "\"c:olon.txt\""},
    {"not allowed on Windows", [](const TempDir& r) { File(r, "a|b.txt"); }, "\"a|b.txt\""},
    {"question mark", [](const TempDir& r) { File(r, "what?.txt"); }, "\"what?.txt\""},
    {"trailing blank, stripped", [](const TempDir& r) { File(r, "trail.txt "); }, "\"trail.txt \""},
    {"trailing blank in a folder", [](const TempDir& r) { File(r, "dir /x.txt"); },
     "\"dir /x.txt\""},
    {"leading blank", [](const TempDir& r) { File(r, " lead.txt"); }, "\" lead.txt\""},
    {"trailing dot", [](const TempDir& r) { File(r, "dot."); }, "\"dot.\""},
    {"Windows device name", [](const TempDir& r) { File(r, "sub/aux.txt"); }, "\"sub/aux.txt\""},
    // The devices that only the updater's own rule knew: refused for that reason, not later
    // for another.
    {"console input device", [](const TempDir& r) { File(r, "CONIN$"); },
     "\"CONIN$\": the name \"CONIN$\" is a device name on Windows"},
    {"console output device", [](const TempDir& r) { File(r, "sub/conout$.log"); },
     "\"sub/conout$.log\": the name \"conout$.log\" is a device name on Windows"},
    {"port with a superscript digit", [](const TempDir& r) { File(r, "COM\xc2\xb9.txt"); },
     "\"COM\\xc2\\xb9.txt\": the name \"COM\\xc2\\xb9.txt\" is a device name on Windows"},
    {"real file taken for a placeholder", [](const TempDir& r) { File(r, "keep/.placeholder"); },
     "\"keep/.placeholder\""},
    {"another case of Updater.exe", [](const TempDir& r) { File(r, "updater.EXE"); },
     "\"updater.EXE\""},
    {"the updater's log", [](const TempDir& r) { File(r, "Updater.log"); }, "\"Updater.log\""},
    {"the updater's state", [](const TempDir& r) { File(r, "config/update.ini"); },
     "\"config/update.ini\""},
    {"the updater's replacement as a folder",
     [](const TempDir& r) { File(r, "UPDATER.EXE.NEW/x.txt"); }, "\"UPDATER.EXE.NEW/x.txt\""},
    {"the updater's temporary mark", [](const TempDir& r) { File(r, "data/f.bin.vltmp"); },
     "\"data/f.bin.vltmp\""},
    {"names one file on Windows",
     [](const TempDir& r) {
         File(r, "Read.me");
         File(r, "read.me");
     },
     "\"read.me\""},
    {"line of 499 characters",
     [](const TempDir& r) {
         File(r, std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(60, 'c'));
     },
     "\"" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(60, 'c') +
         "\": its line would hold 499 characters"},
    {"link that leaves the folder",
     [](const TempDir& r) { fs::create_symlink("/etc/passwd", r.Path("host")); }, "\"host\""},
    {"relative link that climbs out",
     [](const TempDir& r) {
         fs::create_directories(r.Path("sub"));
         fs::create_symlink("../../../../../../../etc/passwd", r.Path("sub/up"));
     },
     "\"sub/up\""},
    {"link to a folder inside",
     [](const TempDir& r) {
         File(r, "real/x.txt");
         fs::create_directory_symlink("real", r.Path("alias"));
     },
     "\"alias\""},
    {"dangling link", [](const TempDir& r) { fs::create_symlink("gone.txt", r.Path("dangling")); },
     "\"dangling\""},
    {"named pipe", [](const TempDir& r) { ASSERT_EQ(mkfifo(r.Path("pipe").c_str(), 0644), 0); },
     "\"pipe\""},
    {"unreadable file",
     [](const TempDir& r) {
         File(r, "secret.bin");
         fs::permissions(r.Path("secret.bin"), fs::perms::none);
     },
     "\"secret.bin\"", "nobody"},
    {"unreadable folder",
     [](const TempDir& r) {
         File(r, "locked/x.txt");
         fs::permissions(r.Path("locked"), fs::perms::none);
     },
     "\"locked\"", "nobody"},
};

TEST(PublishRefusal, NamesTheFileAndLeavesUpdateTxtAlone) {
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.what);
        TempDir release("vl-refuse");
        File(release, "good.txt");
        release.WriteFile("Update.txt", "d41d8cd98f00b204e9800998ecf8427e    old.txt\n");
        release.WriteFile("Update.txt.minisig", "the old manifest's signature\n");
        refusal.make(release);
        if (*refusal.user != '\0') {
            ASSERT_TRUE(release.ChownTree(refusal.user));
        }
        const std::vector<std::string> before = TreeOf(release.path());

        const RunResult run = RunPublishTool({release.path()}, refusal.user);

        ASSERT_EQ(run.startError, "") << "the build folder must be open to " << refusal.user;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.stderrText.find(refusal.named), std::string::npos) << run.stderrText;
        EXPECT_EQ(release.ReadFile("Update.txt"), "d41d8cd98f00b204e9800998ecf8427e    old.txt\n");
        EXPECT_EQ(release.ReadFile("Update.txt.minisig"), "the old manifest's signature\n");
        EXPECT_EQ(TreeOf(release.path()), before);
    }
}

TEST(PublishRefusal, FolderThatIsMissingOrEmpty) {
    TempDir dir("vl-refuse");
    const RunResult missing = RunPublishTool({dir.Path("missing")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.stderrText.find("\"" + dir.Path("missing") + "\" does not exist"),
              std::string::npos)
        << missing.stderrText;
    EXPECT_FALSE(dir.Exists("missing"));

    dir.WriteFile("empty/Update.txt", "old\n");
    const RunResult empty = RunPublishTool({dir.Path("empty")});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.stderrText.find("holds nothing to publish"), std::string::npos)
        << empty.stderrText;
    EXPECT_EQ(dir.ReadFile("empty/Update.txt"), "old\n");

    dir.WriteFile("plain", "x");
    const RunResult notFolder = RunPublishTool({dir.Path("plain")});
    EXPECT_EQ(notFolder.exitCode, 1);
    EXPECT_NE(notFolder.stderrText.find("is not a folder"), std::string::npos)
        << notFolder.stderrText;
}

}  // namespace
}  // namespace vltest
