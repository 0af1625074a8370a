// The Windows build's test programs that need a server, run under Wine with
// the broker that starts their servers here on the Linux side: each program
// is one case, and passes only when all its own cases ran and passed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "nginx_server.h"
#include "server_broker.h"
#include "wine_runner.h"

namespace {

class ServerTestsUnderWine : public ::testing::TestWithParam<const char*> {};

TEST_P(ServerTestsUnderWine, PassWithTheirServersOnLoopback) {
    const std::string program = vltest::WindowsProgram(GetParam());
    if (program.empty()) GTEST_SKIP() << vltest::WineSkipReason(GetParam());
    if (!vltest::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    vltest::ServerBroker broker;
    ASSERT_TRUE(broker.Start());
    vltest::RunOptions options;
    options.argv = {program};
    options.env["VL_TEST_SERVER_BROKER"] = broker.Address();
    options.timeout = std::chrono::minutes(5);
    const vltest::RunResult result = vltest::RunUnderWine(options);
    const std::string output = result.stdoutText + result.stderrText + result.startError;
    EXPECT_EQ(result.exitCode, 0) << output;
    EXPECT_NE(result.stdoutText.find("[  PASSED  ]"), std::string::npos) << output;
    // A case that skipped (no server reached) is no pass.
    EXPECT_EQ(result.stdoutText.find("[  SKIPPED ]"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Windows, ServerTestsUnderWine,
                         ::testing::Values("transfer_server_test.exe", "engine_run_test.exe"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
