#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "log_text.h"
#include "runtime/log.h"
#include "temp_dir.h"
#include "transfer/password_protection.h"

namespace {

class Password : public ::testing::Test {
  protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }
    static std::u16string Seal(std::u16string_view password) {
        std::u16string stored = u"<not set>";
        EXPECT_TRUE(vl::ProtectProxyPassword(password, &stored));
        return stored;
    }
    vltest::TempDir config_{"vl-config"};
};

TEST_F(Password, SealedTextsAreMarkedAsciiFreshAndOpenAgain) {
    EXPECT_EQ(vl::ProtectedMark(), u"vlsealed1:");
    for (const char16_t* password : {u"s3cret", u"p\u00e4ss w\u00f6rd \U0001F511"}) {
        const std::u16string a = Seal(password);
        const std::u16string b = Seal(password);
        EXPECT_EQ(a.rfind(vl::ProtectedMark(), 0), 0u);
        EXPECT_NE(a, b);  // a fresh nonce each time
        for (char16_t c : a) EXPECT_LT(c, 0x80);
        EXPECT_EQ(platform::ToUtf8(a).find(platform::ToUtf8(password)), std::string::npos);
        EXPECT_EQ(vl::UnprotectProxyPassword(a), password);
        EXPECT_EQ(vl::UnprotectProxyPassword(b), password);
    }
    // Nothing to protect in an empty password.
    EXPECT_EQ(Seal(u""), u"");
    struct stat st{};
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

TEST_F(Password, PlainTamperedAndForeignValues) {
    EXPECT_EQ(vl::UnprotectProxyPassword(u"an older plain password"), u"an older plain password");
    std::u16string sealed = Seal(u"s3cret");
    std::u16string tampered = sealed;
    // Inside the ciphertext, away from the padding bits of the last group.
    const size_t at = vl::ProtectedMark().size() + 20;
    tampered[at] = tampered[at] == u'A' ? u'B' : u'A';
    EXPECT_EQ(vl::UnprotectProxyPassword(tampered), u"");
    EXPECT_EQ(vl::UnprotectProxyPassword(vl::ProtectedMark() + u"not base64!"), u"");
    // Marked by another scheme: not fed to this one.
    EXPECT_EQ(vl::UnprotectProxyPassword(u"vlsealedW:" + sealed.substr(10)), u"");

    // A key that others may read is not used, and a value sealed with it is not opened.
    ASSERT_EQ(chmod(config_.Path("vellacor/proxy-password.key").c_str(), 0644), 0);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"");
    ASSERT_EQ(chmod(config_.Path("vellacor/proxy-password.key").c_str(), 0600), 0);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"s3cret");

    vltest::TempDir elsewhere;
    setenv("XDG_CONFIG_HOME", elsewhere.path().c_str(), 1);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"");
}

TEST_F(Password, NoKeyMeansNothingToStore) {
    ASSERT_EQ(mkdir(config_.Path("vellacor").c_str(), 0755), 0);  // open to others
    std::u16string stored = u"untouched";
    EXPECT_FALSE(vl::ProtectProxyPassword(u"s3cret", &stored));
    EXPECT_EQ(stored, u"untouched");
}

// Read at every transfer, a value that does not open is logged once per run.
// The run is a process of its own, so that no earlier test has used up the once.
TEST_F(Password, AnUnopenableValueIsLoggedOncePerRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::u16string foreign = vl::ProtectedMark() + u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    // The process re-runs this test up to the statement: it must find the parent's log.
    vltest::TempDir logDir;
    const char* inherited = std::getenv("VL_TEST_ONCE_LOG");
    const std::string log = inherited != nullptr ? inherited : logDir.Path("Updater.log");
    setenv("VL_TEST_ONCE_LOG", log.c_str(), 1);
    EXPECT_EXIT(
        {
            vl::OpenLogAt(platform::FromUtf8(log), u"Updater");
            for (int transfer = 0; transfer < 3; ++transfer) vl::UnprotectProxyPassword(foreign);
            vl::CloseLog();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("VL_TEST_ONCE_LOG");
    const std::string text = vltest::LogText(vltest::ReadFileOrEmpty(log));
    const std::string line = "Can't unprotect the proxy password";
    const size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
}

}  // namespace
