// vellacor-publish --verify: every file that differs from its line, is
// missing or is not listed, one per line on standard output, and a non-zero
// exit when there is any.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "publish_tool.h"
#include "temp_dir.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

// One change to a freshly published folder and what --verify must print afterwards. The expected
// exit code follows from report: 0 when it is empty, 1 otherwise. A case sets user when its
// outcome depends on whose rights the tool runs with.
struct Check {
    const char* what;
    std::function<void(const TempDir& folder)> change;
    const char* report;  // standard output, exactly
    const char* user = "";
};

const Check kChecks[] = {
    {"as published", [](const TempDir&) {}, ""},
    {"changed file", [](const TempDir& f) { f.WriteFile("sub/b.txt", "BETA"); },
     "differs: \"sub/b.txt\"\n"},
    {"missing file", [](const TempDir& f) { fs::remove(f.Path("Sub Dir/c d.txt")); },
     "missing: \"Sub Dir/c d.txt\"\n"},
    {"unlisted file", [](const TempDir& f) { f.WriteFile("sub/extra.txt", "x"); },
     "not listed: \"sub/extra.txt\"\n"},
    {"unlisted empty folder", [](const TempDir& f) { fs::create_directory(f.Path("void")); },
     "not listed: \"void/\"\n"},
    {"missing empty folder", [](const TempDir& f) { fs::remove(f.Path("hollow")); },
     "missing: \"hollow/\"\n"},
    {"unreadable file",
     [](const TempDir& f) {
         // Root can read a file whatever its mode, so the tree is handed to nobody and the tool
         // runs as that user too.
         ASSERT_TRUE(f.ChownTree("nobody"));
         fs::permissions(f.Path("a.txt"), fs::perms::none);
     },
     "cannot be read: \"a.txt\"\n", "nobody"},
    {"several at once",
     [](const TempDir& f) {
         // The manifest lists "Sub Dir/e.txt" before "a.txt" because capitals sort before small
         // letters by byte value.
         f.WriteFile("a.txt", "ALPHA");
         fs::remove(f.Path("Sub Dir/e.txt"));
         f.WriteFile("z.txt", "z");
     },
     // in the manifest's order, then the unlisted ones
     "missing: \"Sub Dir/e.txt\"\ndiffers: \"a.txt\"\nnot listed: \"z.txt\"\n"},
    {"the updater's own files are no difference",
     [](const TempDir& f) {
         // Writing these also creates the folder Config, which must not be reported as unlisted
         // either.
         f.WriteFile("Updater.log", "log");
         f.WriteFile("Config/Update.ini", "state");
         f.WriteFile("Config/Proxy.ini", "proxy");
         f.WriteFile("Config/Server.ini", "server");
     },
     ""},
    {"CR LF line ends read like LF",
     [](const TempDir& f) {
         std::string text;
         for (const char c : f.ReadFile("Update.txt"))
             text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         f.WriteFile("Update.txt", text);
     },
     ""},
    {"digest in capitals, which never matches",
     [](const TempDir& f) {
         // The first 32 characters are the digest of "Sub Dir/c d.txt", the manifest's first line.
         // The file itself is untouched, yet it counts as differing rather than as not listed: the
         // path on a bad line still holds.
         std::string text = f.ReadFile("Update.txt");
         for (size_t i = 0; i < 32; ++i) text[i] = static_cast<char>(std::toupper(text[i]));
         f.WriteFile("Update.txt", text);
     },
     "line 1: its digest is not 32 lowercase hexadecimal digits\ndiffers: \"Sub Dir/c d.txt\"\n"},
};

// Each case gets a new folder, so no change carries over. The order matters: publishing records
// the tree first, and the change then makes it depart from the manifest.
TEST(PublishVerify, ReportsEachDifference) {
    for (const Check& check : kChecks) {
        SCOPED_TRACE(check.what);
        TempDir folder("vl-verify");
        folder.WriteFile("a.txt", "alpha");
        folder.WriteFile("sub/b.txt", "beta");
        folder.WriteFile("Sub Dir/c d.txt", "gamma");
        folder.WriteFile("Sub Dir/e.txt", "epsilon");
        fs::create_directory(folder.Path("hollow"));
        const RunResult publish = RunPublishTool({folder.path()});
        ASSERT_EQ(publish.exitCode, 0) << publish.stderrText;
        check.change(folder);

        const RunResult verify = RunPublishTool({"--verify", folder.path()}, check.user);

        EXPECT_EQ(verify.stdoutText, check.report) << verify.stderrText;
        EXPECT_EQ(verify.exitCode, *check.report == '\0' ? 0 : 1) << verify.stderrText;
    }
}

// With no manifest there is nothing to compare with, so the complaint is looked for on standard
// error, not among the differences on standard output.
TEST(PublishVerify, FolderWithoutManifest) {
    TempDir folder("vl-verify");
    folder.WriteFile("a.txt", "alpha");
    const RunResult verify = RunPublishTool({"--verify", folder.path()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.stderrText.find("holds no readable Update.txt"), std::string::npos)
        << verify.stderrText;
}

}  // namespace
}  // namespace vltest
