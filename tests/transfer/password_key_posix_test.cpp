// The Linux protection: a per-user key file, private to its owner, in the
// user's settings folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "password_fixture.h"

namespace {

TEST_F(Password, TheKeyIsAPrivateFileOfTheFirstScheme) {
    EXPECT_EQ(vl::ProtectedMark(), u"vlsealed1:");
    EXPECT_EQ(vl::UnprotectProxyPassword(Seal(u"s3cret")), u"s3cret");
    struct stat st {};
    ASSERT_EQ(stat(config_.Path("vellacor/proxy-password.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(Password, ValuesStoredByEarlierVersionsStillOpen) {
    // Sealed elsewhere (AES-256-GCM, key 00..1f) in the stored form of the first scheme.
    std::string key;
    for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
    config_.WriteFile("vellacor/proxy-password.key", key);
    ASSERT_EQ(chmod(config_.Path("vellacor").c_str(), 0700), 0);
    ASSERT_EQ(chmod(config_.Path("vellacor/proxy-password.key").c_str(), 0600), 0);
    EXPECT_EQ(
        vl::UnprotectProxyPassword(
            u"vlsealed1:ZGVmZ2hpamtsbW5vOxvtZhrpJJ5bYivo+mUd/bTCdArvbN2qQ8Q2D3gLu4/dSmSAH8o="),
        u"s3cret w\u00f6rd");
}

TEST_F(Password, OnlyAPrivateKeyOfThisUserOpensAValue) {
    const std::u16string sealed = Seal(u"s3cret");
    // A key that others may read is not used, and a value sealed with it is not opened.
    ASSERT_EQ(chmod(config_.Path("vellacor/proxy-password.key").c_str(), 0644), 0);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"");
    ASSERT_EQ(chmod(config_.Path("vellacor/proxy-password.key").c_str(), 0600), 0);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"s3cret");

    vltest::TempDir elsewhere;
    vltest::SetEnv("XDG_CONFIG_HOME", elsewhere.path());
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"");
}

TEST_F(Password, NoKeyMeansNothingToStore) {
    ASSERT_EQ(mkdir(config_.Path("vellacor").c_str(), 0755), 0);  // open to others
    std::u16string stored = u"untouched";
    EXPECT_FALSE(vl::ProtectProxyPassword(u"s3cret", &stored));
    EXPECT_EQ(stored, u"untouched");
}

}  // namespace
