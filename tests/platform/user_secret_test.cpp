// The per-user protection of small secrets: what it seals opens again only
// with this user's key, and the key lives only in a folder that is private.
#include "platform/user_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace {

using platform::UserSecretResult;

// Each test runs with XDG_CONFIG_HOME inside its own temporary folder, so the key it makes stays
// apart from the user's real one.
class UserSecret : public ::testing::Test {
  protected:
    // SetUp only names these nested folders and leaves making them to ProtectUserSecret. The last
    // argument, 1, replaces a value already set.
    void SetUp() override { setenv("XDG_CONFIG_HOME", config_.Path("not/yet/there").c_str(), 1); }
    std::string KeyPath() const {
        return config_.Path("not/yet/there/vellacor/proxy-password.key");
    }
    vltest::TempDir config_{"vl-config"};
};

TEST_F(UserSecret, SealsFreshlyAndOpensAgainWithAKeyMadeInAMissingFolder) {
    std::string a, b, plain;
    ASSERT_EQ(platform::ProtectUserSecret("s3cret", &a), UserSecretResult::Ok);
    ASSERT_EQ(platform::ProtectUserSecret("s3cret", &b), UserSecretResult::Ok);
    EXPECT_NE(a, b);  // a fresh nonce each time
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
    ASSERT_EQ(platform::UnprotectUserSecret(a, &plain), UserSecretResult::Ok);
    EXPECT_EQ(plain, "s3cret");
    struct stat st {};
    // lstat looks at the entry itself, so a link in the key's place would not pass with its
    // target's mode.
    ASSERT_EQ(lstat(KeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(lstat(config_.Path("not/yet/there/vellacor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // One bit is flipped at the first byte, at byte 12 and at the last. Each round starts from an
    // intact copy, so a single change must be enough for Damaged.
    for (size_t at : {size_t{0}, size_t{12}, a.size() - 1}) {
        std::string tampered = a;
        tampered[at] = static_cast<char>(tampered[at] ^ 1);
        EXPECT_EQ(platform::UnprotectUserSecret(tampered, &plain), UserSecretResult::Damaged) << at;
    }
    EXPECT_EQ(platform::UnprotectUserSecret("short", &plain), UserSecretResult::Damaged);
}

TEST_F(UserSecret, NoKeyIsUsedOrMadeWhereOthersCouldReachIt) {
    std::string sealed, plain;
    ASSERT_EQ(platform::ProtectUserSecret("s3cret", &sealed), UserSecretResult::Ok);
    const std::string folder = config_.Path("not/yet/there/vellacor");
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t keyMode;
    };
    // Each case loosens one mode and keeps the other strict: 0750 lets the group into the folder,
    // 0640 lets it read the key.
    for (const Case& c : {Case{"open folder", 0750, 0600}, Case{"open key", 0700, 0640}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(chmod(KeyPath().c_str(), c.keyMode), 0);
        EXPECT_NE(platform::UnprotectUserSecret(sealed, &plain), UserSecretResult::Ok);
        std::string other;
        const UserSecretResult made = platform::ProtectUserSecret("x", &other);
        // With an open folder, sealing must fail for want of a key. With an open key in a closed
        // folder, the result of sealing is not checked.
        if (c.folderMode != 0700) {
            EXPECT_EQ(made, UserSecretResult::NoKey);
        }
    }
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(KeyPath().c_str(), 0600), 0);
    // The first sealed text opens once the modes are strict again, so the refused calls above left
    // the original key in place.
    ASSERT_EQ(platform::UnprotectUserSecret(sealed, &plain), UserSecretResult::Ok);

    // A key folder that is a link is not followed.
    ASSERT_EQ(rename(folder.c_str(), config_.Path("moved").c_str()), 0);
    // The link leads to the very folder that was accepted a moment ago, so the link itself is the
    // reason for the refusal.
    ASSERT_EQ(symlink(config_.Path("moved").c_str(), folder.c_str()), 0);
    EXPECT_EQ(platform::UnprotectUserSecret(sealed, &plain), UserSecretResult::NoKey);
    // Giving a folder to another user takes root, so other runs skip this part.
    if (geteuid() == 0) {
        // Another user's folder, however closed, is not this user's.
        ASSERT_EQ(unlink(folder.c_str()), 0);
        ASSERT_EQ(rename(config_.Path("moved").c_str(), folder.c_str()), 0);
        // The mode stays 0700 and only the owner changes, which singles out the ownership check.
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(platform::UnprotectUserSecret(sealed, &plain), UserSecretResult::NoKey);
        EXPECT_EQ(platform::ProtectUserSecret("x", &sealed), UserSecretResult::NoKey);
    }
}

}  // namespace
