#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cwd_fixture.h"
#include "engine/update_run.h"
#include "engine/work_queue.h"
#include "nginx_server.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/updater_messages.h"
#include "recording_target.h"
#include "transfer/curl_options.h"

namespace {

const std::string kA = "0cc175b9c0f1b6a831c399e269772661";  // "a"

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A whole interactive run in this process: the engine against a real server,
// the window played by a recording target.
class RunUpdate : public InProgramFolder {
  protected:
    static void SetUpTestSuite() { vl::StartTransferLibrary(); }
    static void TearDownTestSuite() { vl::StopTransferLibrary(); }
    void SetUp() override {
        InProgramFolder::SetUp();
        if (!vltest::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        // The program folder sits alone inside a parent that must stay empty.
        prog_ = dir_.Path("prog");
        dir_.WriteFile("prog/Updater.exe", "");
        std::filesystem::current_path(prog_);
        platform::OverrideModulePath(platform::FromUtf8(dir_.Path("prog/Updater.exe")));
        release_.WriteFile("a.txt", "a");
        vltest::NginxOptions options;
        options.root = release_.path();
        ASSERT_TRUE(server_.Start(options));
        dir_.WriteFile("prog/Config/Server.ini", "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n");
        vl::AbortRequested = false;
    }
    void TearDown() override {
        vl::WaitForScanThread();
        InProgramFolder::TearDown();
    }
    std::string prog_;
    vltest::TempDir release_{"vl-release"};
    vltest::NginxServer server_;
};

TEST_F(RunUpdate, OddManifestsGiveOneStepPerLineAndStayInside) {
    const std::string line = kA + "    a.txt\n";
    struct Case {
        std::string name;
        std::string manifest;
        int lines;
        const char16_t* final;
    };
    const Case cases[] = {
        {"empty", "", 0, vl::kTextUpdated},
        // Not one line of a manifest: no manifest at all.
        {"binary", std::string("\x00\x01\xff\xfe\n\x1b[2J\n\x7f\x80\x81\n", 13), 0,
         vl::kTextCantConnect},
        {"binary and a line", std::string("\x00\x01\xff\xfe\n\x1b[2J\n", 10) + line, 3,
         vl::kTextUpdated},
        {"overlong", kA + "    " + std::string(1200, 'x') + "\n" + line, 4, vl::kTextUpdated},
        {"duplicates", line + line + line, 3, vl::kTextUpdated},
        {"climbing",
         kA + "    ..\\..\\a.txt\n" + kA + "    ../x/../../a.txt\n" + kA + "    \\a.txt\n" + line,
         4, vl::kTextUpdated},
        {"short", "\n\n" + kA + "\n" + line, 4, vl::kTextUpdated},
        // Refused, where it was once downloaded on every run.
        {"capital digest", "0CC175B9C0F1B6A831C399E269772661    b.txt\n" + line, 2,
         vl::kTextUpdated},
        // One line whose path holds a CR: refused.
        {"CR only", kA + "    a.txt\r" + kA + "    b.txt\r", 1, vl::kTextUpdated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release_.WriteFile("Update.txt", c.manifest);
        std::filesystem::remove("a.txt");
        std::filesystem::remove("Config/Update.ini");
        vltest::RecordingTarget window;
        const int result = vl::RunUpdate(window.hwnd());
        vl::WaitForScanThread();
        window.Sync();
        const auto finals = window.Texts(vl::WM_UPDATER_FINISHED);
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(finals[0], c.final);
        EXPECT_EQ(result, c.final == vl::kTextUpdated ? vl::Completed : vl::Failed);
        EXPECT_EQ(window.StepsTotal(), c.lines);
        if (c.final == vl::kTextUpdated) {
            // The window counts the (0, 0) range of an empty manifest as a step.
            EXPECT_EQ(window.StepsDone(), c.lines == 0 ? 1 : c.lines);
        }
        EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"prog"}));
    }
}

}  // namespace
