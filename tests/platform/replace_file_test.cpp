// The atomic rewrite of a settings file keeps the stored layouts users have:
// a file that is a symbolic link, and a read-only folder holding a writable
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/text.h"
#include "temp_dir.h"

namespace {

// Names of the entries in a folder, for spotting leftover companions.
std::string Entries(const std::string& folder) {
    // Each name is followed by a space, and the order of the entries is unspecified. Comparing the
    // whole string therefore suits a folder expected to hold one entry.
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names += e.path().filename().string() + " ";
    }
    return names;
}

struct LinkCase {
    const char* name;
    const char* link;  // what Config/Update.ini points to
    // When false the link dangles, and the rewrite has to create the file it points to.
    bool targetExists;
};

class ReplaceThroughLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ReplaceThroughLink, WritesTheTargetAndTheLinkStaysALink) {
    const LinkCase& c = GetParam();
    vltest::TempDir dir;
    ASSERT_EQ(mkdir(dir.Path("state").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Path("Config").c_str(), 0700), 0);
    if (c.targetExists) {
        dir.WriteFile("state/Update.ini", "old state");
        // An unusual mode, so finding it again later shows it was carried over and not just the
        // default of a new file.
        ASSERT_EQ(chmod(dir.Path("state/Update.ini").c_str(), 0604), 0);
    }
    // The absolute path is not known until the temporary folder exists, so ABS stands in for it in
    // the table. A relative link is resolved from the folder holding the link: ../state/Update.ini
    // in Config leads to state/Update.ini.
    const std::string link = std::string(c.link) == "ABS" ? dir.Path("state/Update.ini") : c.link;
    ASSERT_EQ(symlink(link.c_str(), dir.Path("Config/Update.ini").c_str()), 0);

    ASSERT_TRUE(platform::ReplaceFileContent(platform::FromUtf8(dir.Path("Config/Update.ini")),
                                             "new state"));
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. Renaming a new file over this
    // path would replace the link and fail the check below.
    ASSERT_EQ(lstat(dir.Path("Config/Update.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(dir.Path("Config/Update.ini")).string(), link);
    EXPECT_EQ(dir.ReadFile("state/Update.ini"), "new state");
    ASSERT_EQ(stat(dir.Path("state/Update.ini").c_str(), &st), 0);
    // Without an earlier file there is no mode to keep, so none is checked.
    if (c.targetExists) {
        EXPECT_EQ(st.st_mode & 0777, 0604u);
    }
    EXPECT_EQ(Entries(dir.Path("state")), "Update.ini ");
    EXPECT_EQ(Entries(dir.Path("Config")), "Update.ini ");
}

// The last argument names each case in the test's output; such names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Links, ReplaceThroughLink,
                         ::testing::Values(LinkCase{"Absolute", "ABS", true},
                                           LinkCase{"Relative", "../state/Update.ini", true},
                                           LinkCase{"NotYetThere", "../state/Update.ini", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A rewrite killed before its rename leaves its companion; the next rewrite
// of the same file removes it, and nothing of another file's.
TEST(ReplaceFileContent, RemovesTheCompanionsAKilledRewriteLeft) {
    vltest::TempDir dir;
    dir.WriteFile("Config/Update.ini", "old");
    // Both have exactly six characters after the dash. The kept names each miss in one way:
    // another file's name, seven characters, no dash and suffix, or a different ending.
    const char* stale[] = {"Update.ini.vltmp-Ab12Cd", "Update.ini.vltmp-zzzzzz"};
    const char* kept[] = {"Proxy.ini.vltmp-Ab12Cd", "Update.ini.vltmp-Ab12Cd7", "Update.ini.vltmp",
                          "Update.ini.bak"};
    for (const char* name : stale) dir.WriteFile(std::string("Config/") + name, "cut");
    for (const char* name : kept) dir.WriteFile(std::string("Config/") + name, "other");

    ASSERT_TRUE(
        platform::ReplaceFileContent(platform::FromUtf8(dir.Path("Config/Update.ini")), "new"));
    EXPECT_EQ(dir.ReadFile("Config/Update.ini"), "new");
    for (const char* name : stale) EXPECT_FALSE(dir.Exists(std::string("Config/") + name)) << name;
    for (const char* name : kept) EXPECT_TRUE(dir.Exists(std::string("Config/") + name)) << name;
}

TEST(ReplaceFileContent, AReadOnlyFolderWithAWritableFileStillGetsTheContent) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another, unprivileged user";
    vltest::TempDir dir;
    const uid_t nobody = 65534;
    // Lets the other user pass through the temporary folder to reach Config.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.Path("Config").c_str(), 0755), 0);  // root's: nobody cannot add a file
    dir.WriteFile("Config/Update.ini", "[Last]\r\nHash = old\r\nDirty = true\r\n");
    // The user may write this file but cannot add one beside it, so a new file renamed into place
    // is impossible and the content has to go into the existing file.
    ASSERT_EQ(chown(dir.Path("Config/Update.ini").c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(dir.Path("Config/Update.ini").c_str(), 0644), 0);
    // 20 bytes against the old 34, so a write in place that did not shorten the file would leave
    // the Dirty line behind.
    const std::string text = "[Last]\r\nHash = new\r\n";

    // Root is given up in a child, so the parent keeps the rights it needs for the checks and the
    // cleanup.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because once the user has changed the process may no longer change
        // its groups.
        if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0) {
            _exit(2);
        }
        const std::u16string path = platform::FromUtf8(dir.Path("Config/Update.ini"));
        // _exit runs no destructors, so the child does not remove the temporary folder the parent
        // still reads. Code 1 means the rewrite failed, 2 that the switch of user did.
        _exit(platform::ReplaceFileContent(path, text) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only when the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.ReadFile("Config/Update.ini"), text);
    EXPECT_EQ(Entries(dir.Path("Config")), "Update.ini ");
}

}  // namespace
