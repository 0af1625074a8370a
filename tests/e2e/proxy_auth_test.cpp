// Proxies that ask for credentials by any scheme, and how the proxy
// variables of the environment meet Config\Proxy.ini: real squid proxies in
// front of a real nginx.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "squid_proxy.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

class ProxyTest : public UpdaterTest {
  protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
        StartServer();
        if (IsSkipped()) return;
        Publish({{"a.txt", "alpha"}});
    }
    void UseProxy(const SquidProxy& squid, const std::string& credentials = "") {
        prog_.WriteFile("Config/Proxy.ini", "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                                                std::to_string(squid.port()) + "\r\n" +
                                                credentials);
    }
    static bool Saw(const SquidProxy& squid, const std::string& path) {
        return WaitUntil([&] { return squid.AccessLog().find(path) != std::string::npos; },
                         std::chrono::seconds(3));
    }
};

struct Scheme {
    const char* name;
    bool digest;
};

void PrintTo(const Scheme& s, std::ostream* out) { *out << s.name; }

class ProxyAuth : public ProxyTest, public ::testing::WithParamInterface<Scheme> {};

TEST_P(ProxyAuth, RightCredentialsPassWrongOnesFailWith407) {
    SquidProxy squid;
    ASSERT_TRUE(squid.Start(
        SquidOptions{.user = "updater", .password = "s3cret", .digest = GetParam().digest}));
    UseProxy(squid, "User = updater\r\nPass = wrong\r\n");
    const RunResult refused = RunUpdater({"--unattended"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.stderrText.find("407"), std::string::npos) << refused.stderrText;

    UseProxy(squid, "User = updater\r\nPass = s3cret\r\n");
    const RunResult passed = RunUpdater({"--unattended"});
    EXPECT_EQ(passed.exitCode, 0) << passed.stdoutText << passed.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    EXPECT_TRUE(Saw(squid, "/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, ProxyAuth,
                         ::testing::Values(Scheme{"Basic", false}, Scheme{"Digest", true}),
                         [](const ::testing::TestParamInfo<Scheme>& row) {
                             return std::string(row.param.name);
                         });

// What the README says about the environment's proxy variables.
TEST_F(ProxyTest, TheEnvironmentCountsOnlyWithoutAProxyOfTheFile) {
    if (IsSkipped()) return;
    SquidProxy fromFile;
    SquidProxy fromEnvironment;
    ASSERT_TRUE(fromFile.Start());
    ASSERT_TRUE(fromEnvironment.Start());
    RunOptions run = UpdaterOptions({"--check"});
    run.env["http_proxy"] = fromEnvironment.ProxyUrl();
    run.unsetEnv.insert(run.unsetEnv.end(), {"no_proxy", "NO_PROXY", "ALL_PROXY", "all_proxy"});

    // No proxy in the file: the environment's.
    EXPECT_EQ(vltest::Run(run).exitCode, 2);
    EXPECT_TRUE(Saw(fromEnvironment, "/Update.txt"));

    // A proxy in the file: that one, whatever the environment says.
    UseProxy(fromFile);
    EXPECT_EQ(vltest::Run(run).exitCode, 2);
    EXPECT_TRUE(Saw(fromFile, "/Update.txt"));

    // no_proxy still names hosts to reach directly, also past the file's proxy.
    const std::string before = fromFile.AccessLog();
    run.env["no_proxy"] = "127.0.0.1";
    EXPECT_EQ(vltest::Run(run).exitCode, 2);
    EXPECT_FALSE(WaitUntil([&] { return fromFile.AccessLog() != before; }, std::chrono::seconds(2)))
        << fromFile.AccessLog();
}

}  // namespace
}  // namespace vltest
