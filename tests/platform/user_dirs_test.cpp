// Where the per-user folders are, and that another user cannot choose them.
#include "platform/user_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/named_objects.h"
#include "temp_dir.h"

namespace {

class UserDirs : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved_[name] = value != nullptr ? value : "";
            had_[name] = value != nullptr;
        }
        ASSERT_EQ(chmod(home_.path().c_str(), 0755), 0);
        setenv("HOME", home_.path().c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (had_[name]) {
                setenv(name.c_str(), value.c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    static std::string Host() {
        utsname u{};
        uname(&u);
        return u.nodename;
    }
    vltest::TempDir home_{"vl-home"};
    std::map<std::string, std::string> saved_;
    std::map<std::string, bool> had_;
};

TEST_F(UserDirs, WithoutARuntimeFolderTheHomeGivesAPrivateOne) {
    const std::string expected = home_.Path(".cache/vellacor/run-" + Host());
    EXPECT_EQ(platform::RuntimeObjectFolder(), expected);
    EXPECT_TRUE(platform::IsPrivateFolder(expected));
    EXPECT_TRUE(platform::NamedObjectsAvailable());

    // A ~/.cache that others may change could be swapped under us: not used.
    ASSERT_EQ(chmod(home_.Path(".cache").c_str(), 0777), 0);
    EXPECT_NE(platform::RuntimeObjectFolder(), expected);
    ASSERT_EQ(chmod(home_.Path(".cache").c_str(), 0700), 0);
    // A runtime folder of ours that others can enter is passed over too.
    setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
    EXPECT_EQ(platform::RuntimeObjectFolder(), expected);
}

TEST_F(UserDirs, TheKeyFolderIsMadeAndOnlyItMustBePrivate) {
    // A settings folder that does not exist yet is created, parents included.
    const std::string config = home_.Path("new/settings");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(platform::UserConfigFolder(), config + "/vellacor");
    struct stat st {};
    ASSERT_EQ(lstat((config + "/vellacor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // ~/.config made group-writable by a umask of 002 is no reason to refuse.
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(mkdir(home_.Path(".config").c_str(), 0775), 0);
    ASSERT_EQ(chmod(home_.Path(".config").c_str(), 0775), 0);
    EXPECT_EQ(platform::UserConfigFolder(), home_.Path(".config/vellacor"));

    // The key's own folder must be private.
    ASSERT_EQ(chmod(home_.Path(".config/vellacor").c_str(), 0750), 0);
    EXPECT_EQ(platform::UserConfigFolder(), "");
}

}  // namespace
