#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cwd_fixture.h"
#include "engine/update_run.h"
#include "engine/window_observer.h"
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

// Keeps a run's ends; can hold the run at its first file until let go.
class Recorder final : public vl::UpdateObserver {
  public:
    void Status(const char16_t*) override {}
    void Steps(int, int) override {}
    void FileStarted(const std::u16string&, vl::FileShown) override {
        std::unique_lock<std::mutex> hold(lock_);
        atFile_ = true;
        changed_.notify_all();
        changed_.wait(hold, [this] { return !holding_; });
    }
    void FilePlaced(const std::u16string&, std::uint64_t) override {}
    bool Bytes(std::uint64_t, std::uint64_t) override { return true; }
    bool Downloads(const vl::InFlight&) override { return true; }
    void Finished(const vl::RunEnd& end) override {
        const std::lock_guard<std::mutex> hold(lock_);
        ends_.emplace_back(end.text);
    }
    void Restarting() override {}

    void Hold() { holding_ = true; }
    bool WaitAtFile() {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(20), [this] { return atFile_; });
    }
    void LetGo() {
        const std::lock_guard<std::mutex> hold(lock_);
        holding_ = false;
        changed_.notify_all();
    }
    std::vector<std::u16string> Ends() {
        const std::lock_guard<std::mutex> hold(lock_);
        return ends_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool atFile_ = false;
    std::vector<std::u16string> ends_;
};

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
        vl::WindowObserver observer(window.hwnd());
        const vl::UpdateResult result = vl::UpdateRun(vl::RunKind::Window, observer).Run();
        window.Sync();
        const auto finals = window.Texts(vl::WM_UPDATER_FINISHED);
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(finals[0], c.final);
        EXPECT_EQ(result, c.final == vl::kTextUpdated ? vl::UpdateResult::Completed
                                                      : vl::UpdateResult::Failed);
        EXPECT_EQ(window.StepsTotal(), c.lines);
        if (c.final == vl::kTextUpdated) {
            // The window counts the (0, 0) range of an empty manifest as a step.
            EXPECT_EQ(window.StepsDone(), c.lines == 0 ? 1 : c.lines);
        }
        EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"prog"}));
    }
}

// Runs share nothing: a second run in the same process, beside one that is
// applying, gets its own end and its own stop, and the first still finishes.
TEST_F(RunUpdate, TwoRunsInOneProcessKeepTheirOwnReportsAndStop) {
    release_.WriteFile("Update.txt", kA + "    a.txt\n");
    Recorder first;
    first.Hold();
    vl::UpdateRun applying(vl::RunKind::Window, first);
    ASSERT_TRUE(applying.Start());
    // The first run is downloading, and holds the manifest it applies.
    ASSERT_TRUE(first.WaitAtFile());

    Recorder second;
    vl::UpdateRun checking(vl::RunKind::Check, second);
    EXPECT_EQ(checking.Run(), vl::UpdateResult::Failed);
    checking.Stop();
    EXPECT_TRUE(checking.StopRequested());
    EXPECT_FALSE(applying.StopRequested());

    first.LetGo();
    EXPECT_EQ(applying.Wait(), vl::UpdateResult::Completed);
    EXPECT_EQ(first.Ends(), std::vector<std::u16string>{vl::kTextUpdated});
    EXPECT_EQ(second.Ends(), std::vector<std::u16string>{vl::kTextCantOpenManifest});
    EXPECT_TRUE(std::filesystem::exists("a.txt"));
    EXPECT_FALSE(applying.ThreadsHeld());
}

// The window's user asked now: its run neither keeps away from a server that
// scheduled runs back off from nor counts its own failure, but its success
// clears the back-off, also from the state its update saves.
TEST_F(RunUpdate, WindowRunIgnoresTheBackoffAndClearsItBySucceeding) {
    release_.WriteFile("Update.txt", kA + "    a.txt\n");
    const std::string soon = std::to_string(std::time(nullptr) + 600);
    const std::string backoff = "[Backoff]\r\nFailures = 2\r\nNotBefore = " + soon + "\r\n";
    const std::string serverIni = dir_.ReadFile("prog/Config/Server.ini");
    dir_.WriteFile("prog/Config/Server.ini", "[Server]\r\nUrl = http://127.0.0.1:1/\r\n");
    struct Case {
        vl::RunKind kind;
        std::string failures;  // stored after a run that could not reach the server
    };
    for (const Case& c : {Case{vl::RunKind::Window, "2"}, Case{vl::RunKind::Check, "3"}}) {
        dir_.WriteFile("prog/Config/Update.ini", backoff);
        Recorder ends;
        EXPECT_EQ(vl::UpdateRun(c.kind, ends).Run(), vl::UpdateResult::Failed);
        const std::string stored = dir_.ReadFile("prog/Config/Update.ini");
        if (c.kind == vl::RunKind::Window) {
            EXPECT_EQ(stored, backoff);
        }
        EXPECT_NE(stored.find("Failures = " + c.failures + "\r\n"), std::string::npos) << stored;
    }
    EXPECT_EQ(dir_.ReadFile("prog/Config/Update.ini").find("NotBefore = " + soon),
              std::string::npos);

    dir_.WriteFile("prog/Config/Server.ini", serverIni);
    dir_.WriteFile("prog/Config/Update.ini", backoff);
    Recorder ends;
    EXPECT_EQ(vl::UpdateRun(vl::RunKind::Window, ends).Run(), vl::UpdateResult::Completed);
    const std::string state = dir_.ReadFile("prog/Config/Update.ini");
    EXPECT_EQ(state.find("[Backoff]"), std::string::npos) << state;
    EXPECT_NE(state.find("Dirty = false"), std::string::npos) << state;
}

}  // namespace
