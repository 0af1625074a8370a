#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_text.h"
#include "proxy_fixture.h"
#include "runtime/log.h"

namespace {

TEST_F(ProxySettings, FileContentsAgainstTheOptionsATransferGets) {
    const std::string failOnError = Opt(CURLOPT_FAILONERROR, "1");
    auto proxy = [&](long type, const std::string& addr, long port, const std::string& user,
                     const std::string& pass) {
        return std::vector<std::string>{Opt(CURLOPT_PROXYTYPE, std::to_string(type)),
                                        Opt(CURLOPT_PROXY, "'" + addr + "'"),
                                        Opt(CURLOPT_PROXYPORT, std::to_string(port)),
                                        Opt(CURLOPT_PROXYUSERNAME, "'" + user + "'"),
                                        Opt(CURLOPT_PROXYPASSWORD, "'" + pass + "'"),
                                        failOnError};
    };
    struct Case {
        std::string ini;  // empty: no file
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"", {failOnError}},
        {"[Proxy]\nType = -1\nAddr = proxy.example\nPort = 8080\n", {failOnError}},
        {"[Proxy]\nType = 0\n", proxy(0, "", 0, "", "")},
        {"[Proxy]\nType = 0x5\nAddr = 127.0.0.1\nPort = 0x1F90\n",
         proxy(5, "127.0.0.1", 8080, "", "")},
        {"[Proxy]\nType = 5x\nAddr = 127.0.0.1\n", {failOnError}},
        {"[proxy]\ntype = 4\nADDR = h\nport = -3\nuser = me\npass = plain secret\n",
         proxy(4, "h", -3, "me", "plain secret")},
        {"[Proxy]\nType = 7\nPort = junk\n", proxy(7, "", 0, "", "")},
        {"[Other]\nType = 0\n\n[Proxy]\nType = 6\nAddr = a b\nPort = 1080\n",
         proxy(6, "a b", 1080, "", "")},
        {"\xEF\xBB\xBF[Proxy]\r\nType = 0\r\nUser = caf\xC3\xA9\r\n",
         proxy(0, "", 0, "caf\xC3\xA9", "")},
        {"garbage \x01\x02 without sections\n[Proxy\nType = 0\n", {failOnError}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        if (c.ini.empty()) {
            std::filesystem::remove(prog_.Path("Config/Proxy.ini"));
        } else {
            WriteProxyIni(c.ini);
        }
        EXPECT_EQ(AppliedOptions(), c.options);
    }
}

// A sealed password reaches the transfer opened, and nothing else of it is logged.
TEST_F(ProxySettings, ProtectedPasswordsReachTheTransferOpened) {
    vltest::TempDir logDir;
    ASSERT_EQ(vl::OpenLogAt(platform::FromUtf8(logDir.Path("Updater.log")), u"Updater"), 0);
    ASSERT_NO_FATAL_FAILURE(WriteSealedPassword(u"p\u00e4ss w0rd"));
    EXPECT_EQ(AppliedOptions()[4], Opt(CURLOPT_PROXYPASSWORD, "'p\xC3\xA4ss w0rd'"));
    vl::CloseLog();
    EXPECT_EQ(vltest::LogText(logDir.ReadFile("Updater.log")).find("w0rd"), std::string::npos);
}

}  // namespace
