// A machine that cannot start a thread: whichever of the updater's threads
// is refused, the run ends at once with exit code 1 and says so, and no file
// is left half-written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "updater_fixture.h"

namespace vltest {
namespace {

using std::chrono::steady_clock;

class ThreadStart : public UpdaterTest {};

TEST_F(ThreadStart, ARefusedThreadEndsTheRunAtOnceWithExitCodeOne) {
    StartServer();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha"}, {"b.txt", std::string(200 * 1024, 'b')}, {"sub/c.txt", "gamma"}};
    Publish(files);
    int refused = 0;
    for (int start = 1; start <= 20; ++start) {
        SCOPED_TRACE("thread start " + std::to_string(start) + " refused");
        RunOptions options = UpdaterOptions({"--unattended"});
        options.env["LD_PRELOAD"] = VL_REFUSE_THREAD_SHIM;
        options.env["VL_REFUSE_THREAD_AT"] = std::to_string(start);
        // A sanitizer's runtime wants to come first; the shim only wraps.
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.env["ASAN_OPTIONS"] =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        options.timeout = std::chrono::seconds(30);
        const auto begun = steady_clock::now();
        const RunResult run = vltest::Run(options);
        EXPECT_LT(steady_clock::now() - begun, std::chrono::seconds(5));
        ASSERT_FALSE(run.timedOut);
        for (const auto& [path, body] : files) {
            if (prog_.Exists(path)) {
                EXPECT_EQ(ProgramFile(path), body) << path;
            }
            EXPECT_FALSE(prog_.Exists(path + ".vltmp")) << path;
        }
        if (run.exitCode == 0) break;
        ++refused;
        EXPECT_EQ(run.exitCode, 1) << run.stdoutText << run.stderrText;
        EXPECT_NE(run.stderrText.find("Updater.exe: Can't start the update"), std::string::npos)
            << run.stderrText;
        // The next round starts from the release before.
        for (const auto& [path, body] : files) std::remove(prog_.Path(path).c_str());
        prog_.WriteFile("Config/Update.ini", "");
    }
    // The signal watcher, the update, the scan and three download workers.
    EXPECT_GE(refused, 6);
    EXPECT_EQ(ProgramFile("sub/c.txt"), "gamma");
}

}  // namespace
}  // namespace vltest
