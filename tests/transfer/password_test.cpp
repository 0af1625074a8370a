#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log_text.h"
#include "password_fixture.h"
#include "platform/text.h"
#include "runtime/log.h"

namespace {

TEST_F(Password, SealedTextsAreMarkedAsciiFreshAndOpenAgain) {
    const std::u16string mark = vl::ProtectedMark();
    EXPECT_EQ(mark.rfind(vl::kProtectedPrefix, 0), 0u);
    EXPECT_EQ(mark.back(), u':');
    for (const char16_t* password : {u"s3cret", u"p\u00e4ss w\u00f6rd \U0001F511"}) {
        const std::u16string a = Seal(password);
        const std::u16string b = Seal(password);
        EXPECT_EQ(a.rfind(mark, 0), 0u);
        EXPECT_NE(a, b);  // fresh each time
        for (char16_t c : a) EXPECT_LT(c, 0x80);
        EXPECT_EQ(platform::ToUtf8(a).find(platform::ToUtf8(password)), std::string::npos);
        EXPECT_EQ(vl::UnprotectProxyPassword(a), password);
        EXPECT_EQ(vl::UnprotectProxyPassword(b), password);
    }
    // Nothing to protect in an empty password.
    EXPECT_EQ(Seal(u""), u"");
}

TEST_F(Password, PlainTamperedAndForeignValues) {
    EXPECT_EQ(vl::UnprotectProxyPassword(u"an older plain password"), u"an older plain password");
    const std::u16string mark = vl::ProtectedMark();
    const std::u16string sealed = Seal(u"s3cret");
    std::u16string tampered = sealed;
    // Inside the protected bytes, away from the padding bits of the last group.
    const size_t at = mark.size() + (sealed.size() - mark.size()) / 2;
    tampered[at] = tampered[at] == u'A' ? u'B' : u'A';
    EXPECT_EQ(vl::UnprotectProxyPassword(tampered), u"");
    EXPECT_EQ(vl::UnprotectProxyPassword(mark + u"not base64!"), u"");
    // Marked by another scheme: not fed to this one.
    EXPECT_EQ(vl::UnprotectProxyPassword(u"vlsealedX:" + sealed.substr(mark.size())), u"");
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
    vltest::SetEnv("VL_TEST_ONCE_LOG", log);
    EXPECT_EXIT(
        {
            vl::OpenLogAt(platform::FromUtf8(log), u"Updater");
            for (int transfer = 0; transfer < 3; ++transfer) vl::UnprotectProxyPassword(foreign);
            vl::CloseLog();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    vltest::UnsetEnv("VL_TEST_ONCE_LOG");
    const std::string text = vltest::LogText(vltest::ReadFileOrEmpty(log));
    const std::string line = "Can't unprotect the proxy password";
    const size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
}

}  // namespace
