// An https update server whose certificate comes from a private CA, made
// here with the openssl command: trusted only through Config\Server.ini's
// CaFile, refused with the system's store.
#include <gtest/gtest.h>

#include <string>

#include "updater_fixture.h"

namespace vltest {
namespace {

bool OpenSsl(const std::vector<std::string>& args) {
    RunOptions options;
    options.argv = {"openssl"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const RunResult result = vltest::Run(options);
    EXPECT_TRUE(result.ok()) << result.stderrText;
    return result.ok();
}

// A self-signed CA: <name>.key and <name>.pem in the folder.
bool MakeCa(const TempDir& dir, const std::string& name) {
    return OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", dir.Path(name + ".key"), "-out", dir.Path(name + ".pem"),
                    "-days", "2", "-subj", "/CN=Vellacor test " + name});
}

class PrivateCa : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        ASSERT_TRUE(MakeCa(pki_, "ca"));
        ASSERT_TRUE(MakeCa(pki_, "stranger"));
        pki_.WriteFile("server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        ASSERT_TRUE(OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                             "-nodes", "-keyout", pki_.Path("server.key"), "-out",
                             pki_.Path("server.csr"), "-subj", "/CN=127.0.0.1"}));
        ASSERT_TRUE(
            OpenSsl({"x509", "-req", "-in", pki_.Path("server.csr"), "-CA", pki_.Path("ca.pem"),
                     "-CAkey", pki_.Path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile",
                     pki_.Path("server.ext"), "-out", pki_.Path("server.pem")}));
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
