// An https update server whose certificate comes from a private CA, made
// here with the openssl command: trusted only through Config\Server.ini's
// CaFile, refused with the system's store.
#include <gtest/gtest.h>

#include <string>

#include "test_pki.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

class PrivateCa : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        ASSERT_TRUE(MakeServerPki(pki_));
        ASSERT_TRUE(MakeCa(pki_, "stranger"));
        NginxOptions options;
        options.tlsCertificate = pki_.Path("server.pem");
        options.tlsKey = pki_.Path("server.key");
        StartServer(options);
        Publish({{"a.txt", "alpha"}});
    }

    TempDir pki_{"vl-pki"};
};

TEST_F(PrivateCa, TrustsTheNamedCaFileOnly) {
    ASSERT_EQ(server_.BaseUrl().substr(0, 8), "https://");
    prog_.WriteFile("Config/ca.pem", pki_.ReadFile("ca.pem"));
    struct Case {
        std::string caLine;  // empty: no CaFile key
        int exitCode;
        std::string logged;  // for a failure
    };
    const Case cases[] = {
        {"", 1, "Download error 60"},
        {"CaFile = " + pki_.Path("ca.pem") + "\r\n", 2, ""},
        {"CaFile = Config\\ca.pem\r\n", 2, ""},
        {"CaFile = " + pki_.Path("stranger.pem") + "\r\n", 1, "Download error 60"},
        {"CaFile = " + pki_.Path("no-such.pem") + "\r\n", 1, "Download error 77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caLine);
        prog_.WriteFile("Config/Server.ini",
                        "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n" + c.caLine);
        const RunResult result = RunUpdater({"--check"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.stderrText;
        const std::vector<std::string> log = LogMessages();
        if (!c.logged.empty()) {
            EXPECT_NE(std::find(log.begin(), log.end(), c.logged), log.end());
        } else {
            EXPECT_EQ(ProgramFile("Update.txt"), release_.ReadFile("Update.txt"));
        }
    }
}

}  // namespace
}  // namespace vltest
