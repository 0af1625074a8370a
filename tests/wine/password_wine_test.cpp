// The proxy password as the Windows build keeps it: saved through the
// project's own saving code (vl_proxy_saver.exe, what the proxy dialog
// calls), protected with the Windows data protection for the user, and read
// back by Updater.exe under Wine for a transfer through squid that asks for it.
#include <openssl/evp.h>

#include <string>

#include "wine_updater_fixture.h"

namespace vltest {
namespace {

constexpr char kMark[] = "Pass = vlsealeddpapi:";

std::string Base64Decoded(const std::string& text) {
    std::string bytes(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    return n < 0 ? std::string() : bytes.substr(0, static_cast<size_t>(n));
}

std::string Utf16Le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

class PasswordWine : public WineUpdaterTest {
  protected:
    void SetUp() override {
        InstallUpdater();
        if (IsSkipped()) return;
        saver_ = WindowsProgram("vl_proxy_saver.exe");
        if (saver_.empty()) GTEST_SKIP() << WineSkipReason("vl_proxy_saver.exe");
        if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
        StartServer({.listenAddress = "127.0.0.2", .allowOnlyFrom = "127.0.0.3"});
        Publish({{"a.txt", "alpha"}});
    }
    std::string saver_;
};

TEST_F(PasswordWine, StoredProtectedAndReadBackForTheProxy) {
    const std::string password = "s3cret pass";
    SquidProxy squid;
    ASSERT_TRUE(
        squid.Start({.outgoingAddress = "127.0.0.3", .user = "updater", .password = password}));

    // Saved from the program folder, as the dialog saves beside Updater.exe.
    prog_.WriteFile("vl_proxy_saver.exe", ReadFileBytes(saver_));
    const RunResult saved =
        RunUnderWine({.argv = {prog_.Path("vl_proxy_saver.exe"), "0", "127.0.0.1",
                               std::to_string(squid.port()), "updater", password},
                      .timeout = std::chrono::seconds(60)});
    ASSERT_EQ(saved.exitCode, 0) << saved.stderrText << saved.startError;

    const std::string ini = prog_.ReadFile("Config/Proxy.ini");
    const std::string head = "\xEF\xBB\xBF[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                             std::to_string(squid.port()) + "\r\nUser = updater\r\n" + kMark;
    ASSERT_EQ(ini.substr(0, head.size()), head) << ini;
    const std::string sealed = ini.substr(head.size(), ini.find("\r\n", head.size()) - head.size());
    EXPECT_EQ(ini, head + sealed + "\r\n");
    EXPECT_EQ(ini.find(password), std::string::npos);
    // Protected, not merely encoded: the clear text is not inside the blob either.
    const std::string blob = Base64Decoded(sealed);
    ASSERT_GT(blob.size(), 16u) << sealed;
    EXPECT_EQ(blob.find(Utf16Le(password)), std::string::npos);
    EXPECT_EQ(blob.find(password), std::string::npos);

    const RunResult r = Updater({"--unattended"});
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha");
    EXPECT_FALSE(Logged("Can't unprotect the proxy password"));
}

}  // namespace
}  // namespace vltest
