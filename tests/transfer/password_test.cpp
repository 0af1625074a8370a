#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/text.h"
#include "temp_dir.h"
#include "transfer/password_protection.h"

namespace {

class Password : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }
    vltest::TempDir config_{"vl-config"};
};

TEST_F(Password, SealedTextsAreMarkedAsciiFreshAndOpenAgain) {
    for (const char16_t* password : {u"", u"s3cret", u"p\u00e4ss w\u00f6rd \U0001F511"}) {
        const std::u16string a = vl::ProtectProxyPassword(password);
        const std::u16string b = vl::ProtectProxyPassword(password);
        EXPECT_EQ(a.rfind(vl::kProtectedMark, 0), 0u);
        EXPECT_NE(a, b);  // a fresh nonce each time
        for (char16_t c : a) EXPECT_LT(c, 0x80);
        if (*password != u'\0') {
            EXPECT_EQ(platform::ToUtf8(a).find(platform::ToUtf8(password)), std::string::npos);
        }
        EXPECT_EQ(vl::UnprotectProxyPassword(a), password);
        EXPECT_EQ(vl::UnprotectProxyPassword(b), password);
    }
    struct stat st{};
    ASSERT_EQ(stat(config_.Path("vellacor/proxy-password.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(Password, PlainTamperedAndForeignValues) {
    EXPECT_EQ(vl::UnprotectProxyPassword(u"an older plain password"), u"an older plain password");
    std::u16string sealed = vl::ProtectProxyPassword(u"s3cret");
    std::u16string tampered = sealed;
    // Inside the ciphertext, away from the padding bits of the last group.
    const size_t at = std::u16string(vl::kProtectedMark).size() + 20;
    tampered[at] = tampered[at] == u'A' ? u'B' : u'A';
    EXPECT_EQ(vl::UnprotectProxyPassword(tampered), u"");
    EXPECT_EQ(vl::UnprotectProxyPassword(std::u16string(vl::kProtectedMark) + u"not base64!"), u"");

    // A key that others may read is not used, and a value sealed with it is not opened.
    ASSERT_EQ(chmod(config_.Path("vellacor/proxy-password.key").c_str(), 0644), 0);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"");
    ASSERT_EQ(chmod(config_.Path("vellacor/proxy-password.key").c_str(), 0600), 0);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"s3cret");

    vltest::TempDir elsewhere;
    setenv("XDG_CONFIG_HOME", elsewhere.path().c_str(), 1);
    EXPECT_EQ(vl::UnprotectProxyPassword(sealed), u"");
}

}  // namespace
