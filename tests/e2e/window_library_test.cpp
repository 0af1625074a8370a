// The copy that a self-replacement starts may find beside it the window
// library of the release it replaced. It must still finish the update, which
// brings the matching library, instead of ending with nothing done.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "updater_fixture.h"

namespace vltest {
namespace {

using namespace std::chrono_literals;

class WindowLibrary : public UpdaterTest {
  protected:
    void TearDown() override {
        if (xvfb_) xvfb_->Stop();
    }

    // ":N", or empty when no X server could be started.
    std::string StartDisplay() {
        RunOptions options;
        options.argv = {"Xvfb", "-displayfd", "1",         "-noreset", "-screen",
                        "0",    "800x600x24", "-nolisten", "tcp"};
        xvfb_.emplace(Spawn(options));
        if (!xvfb_->startError().empty()) return {};
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end && xvfb_->Running()) {
            const std::string out = xvfb_->Stdout();
            if (out.find('\n') != std::string::npos) return ":" + out.substr(0, out.find('\n'));
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    std::optional<SpawnedProcess> xvfb_;
};

TEST_F(WindowLibrary, ASuccessorBesideAnotherBuildsLibraryFinishesTheUpdateWithoutIt) {
    Publish({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
    StartServer();
    const std::string display = StartDisplay();
    if (display.empty()) GTEST_SKIP() << "Xvfb could not be started";

    RunOptions options = UpdaterOptions({"--restart"});
    options.env["DISPLAY"] = display;
    // Found before the build's own library, as a stale one beside an
    // installed executable would be.
    options.env["LD_LIBRARY_PATH"] = VL_BUILD_DIR "/other-window";
    const RunResult run = vltest::Run(options);

    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    EXPECT_EQ(ProgramFile("sub/b.txt"), "beta");
    EXPECT_NE(ProgramFile("Config/Update.ini").find("Dirty = false"), std::string::npos);
    // Told as an unattended run tells it (the log is the window's again by
    // now: the restarted window replaces it).
    EXPECT_NE(run.stdoutText.find("Vellacor has been successfully updated"), std::string::npos)
        << run.stdoutText;
}

}  // namespace
}  // namespace vltest
