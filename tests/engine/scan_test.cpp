#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cwd_fixture.h"
#include "engine/file_scan.h"
#include "engine/update_run.h"
#include "engine/window_observer.h"
#include "engine/work_queue.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"
#include "log_text.h"
#include "recording_target.h"

namespace {

const std::string kOld = "00000000000000000000000000000000";
const std::string kAbc = "900150983cd24fb0d6963f7d28e17f72";  // "abc"

std::string Line(const std::string& digest, const std::string& path) {
    return digest + "    " + path + "\r\n";
}

class Scan : public InProgramFolder {
  protected:
    void SetUp() override { InProgramFolder::SetUp(); }
    // Runs the scan of a fresh run to its end, its reports going to the window.
    void RunScan() { RunScanFor(target_.hwnd()); }
    void RunScanFor(platform::HWND window) {
        observer_ = std::make_unique<vl::WindowObserver>(window);
        run_ = std::make_unique<vl::UpdateRun>(vl::RunKind::Window, *observer_);
        if (stopFirst_) run_->RequestStop();
        vl::ScanFiles(*run_);
        EXPECT_TRUE(run_->Queue().ScanFinished());
    }
    std::vector<std::u16string> Queued() {
        std::vector<std::u16string> paths;
        vl::PendingFile entry;
        while (run_->Queue().Take(&entry))
            paths.push_back(entry.relativePath + u"=" + entry.digest);
        return paths;
    }
    vltest::RecordingTarget target_;
    std::unique_ptr<vl::WindowObserver> observer_;
    std::unique_ptr<vl::UpdateRun> run_;
    bool stopFirst_ = false;
};

TEST_F(Scan, QueuesMissingAndChangedFilesInOrderAndStepsTheRest) {
    dir_.WriteFile("current.txt", "abc");
    dir_.WriteFile("sub/changed.txt", "old");
    dir_.WriteFile("Update.txt", Line(kAbc, "current.txt") + Line(kAbc, "sub/changed.txt") +
                                     Line(kOld, "missing.dat") + Line(kOld, "..\\x.dll") +
                                     Line(kOld, "new\\.placeholder") + "short\n" +
                                     Line(kOld, "missing.dat") + Line(kOld, "C:\\x.dll"));
    RunScan();
    EXPECT_EQ(Queued(),
              (std::vector<std::u16string>{u"sub\\changed.txt=" + platform::FromUtf8(kAbc),
                                           u"missing.dat=" + platform::FromUtf8(kOld),
                                           u"new\\.placeholder=" + platform::FromUtf8(kOld)}));
    // current.txt, ..\x.dll, the short line, the repeat of missing.dat and
    // C:\x.dll count as dealt with.
    target_.Sync();
    EXPECT_EQ(target_.StepsDone(), 5);
    EXPECT_FALSE(run_->Queue().ScanIncomplete());
}

// Lines a server could use against the installation: each is one step,
// nothing is queued (so nothing is created) and the log names each once, its
// control characters escaped.
TEST_F(Scan, RefusedLinesAreStepsAndLoggedOnceEscaped) {
    const std::vector<std::string> hostile = {
        Line(kOld, "Config/Server.ini"),
        Line(kOld, "config\\PROXY.ini"),
        Line(kOld, "Updater.exe.new\\.placeholder"),
        Line(kOld, "CONFIG\\update.ini\\.placeholder"),
        Line(kOld, "update.TXT\\x"),
        Line(kOld, "Scanner.LOG"),  // the running executable's log
        Line(kOld, "f.bin.vltmp"),
        Line(kOld, "esc\x1b]0;title\x07.dll"),
        Line(kOld, "a\rb.dll"),
        Line(kOld, "sub/COM1.txt"),
        Line(kOld, "file.txt:stream"),
        Line("0123456789ABCDEF0123456789ABCDEF", "caps.dll"),
        kOld + "\t\t\t\ttabs.dll\n",
        "<html><body>Please sign in</body></html>\n",
        "\n",
        kOld + "    " + std::string(600, 'x') + "\n",
    };
    std::string manifest;
    for (const std::string& line : hostile) manifest += line;
    dir_.WriteFile("Update.txt", manifest + Line(kOld, "wanted.dll"));
    const std::u16string modulePath = platform::ModulePath();
    platform::OverrideModulePath(u"/opt/vellacor/Scanner.exe");
    ASSERT_EQ(vl::OpenLogAt(platform::FromUtf8(dir_.Path("scan.log")), u"scan"), 0);
    RunScan();
    vl::CloseLog();
    platform::OverrideModulePath(modulePath);
    EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"wanted.dll=" + platform::FromUtf8(kOld)}));
    target_.Sync();
    // The long line comes in two pieces, each one step.
    EXPECT_EQ(target_.StepsDone(), static_cast<int>(hostile.size()) + 1);

    const std::string log = vltest::LogText(dir_.ReadFile("scan.log"));
    size_t skipped = 0;
    for (size_t at = 0; (at = log.find("Skipping ", at)) != std::string::npos; ++at) ++skipped;
    EXPECT_EQ(skipped, hostile.size()) << log;
    EXPECT_NE(log.find("Skipping line 8 of Update.txt (a control character in the path): " + kOld +
                       "    esc\\x1b]0;title\\x07.dll\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Skipping line 9 of Update.txt (a control character in the path): " + kOld +
                       "    a\\x0db.dll\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Skipping a line of Update.txt longer than 498 characters"),
              std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    EXPECT_EQ(log.find('\x07'), std::string::npos);
}

// A file named again, in any spelling that Windows takes for the same file,
// is queued once; each repeat is a step.
TEST_F(Scan, EachPathIsQueuedOncePerRun) {
    dir_.WriteFile("Update.txt", Line(kOld, "f.bin") + Line(kOld, "f.bin") + Line(kAbc, "F.BIN") +
                                     Line(kAbc, ".\\f.bin") + Line(kAbc, "sub\\\\x.dll") +
                                     Line(kAbc, "SUB\\x.dll"));
    RunScan();
    EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"f.bin=" + platform::FromUtf8(kOld),
                                                     u"sub\\\\x.dll=" + platform::FromUtf8(kAbc)}));
    target_.Sync();
    EXPECT_EQ(target_.StepsDone(), 4);
}

// A million lines naming one file: one entry. (No window takes the steps
// here: a million recorded messages would only time the recorder.)
TEST_F(Scan, AMillionRepeatsQueueOneEntry) {
    const std::string line = Line(kOld, "f.bin");
    std::string manifest;
    manifest.reserve(line.size() * 1000000);
    for (int i = 0; i < 1000000; ++i) manifest += line;
    dir_.WriteFile("Update.txt", manifest);
    RunScanFor(0);
    EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"f.bin=" + platform::FromUtf8(kOld)}));
}

// The updater's own line in another case stands for Updater.exe, the file that
// exists: it is current here, and fetched under its own name when missing.
TEST_F(Scan, TheUpdatersLineInAnotherCaseIsUpdaterExe) {
    dir_.WriteFile("Updater.exe", "abc");
    dir_.WriteFile("Update.txt", Line(kAbc, "UPDATER.EXE") + Line(kAbc, "updater.EXE"));
    RunScan();
    EXPECT_TRUE(Queued().empty());
    target_.Sync();
    EXPECT_EQ(target_.StepsDone(), 2);

    ASSERT_TRUE(std::filesystem::remove("Updater.exe"));
    RunScan();
    EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"Updater.exe=" + platform::FromUtf8(kAbc)}));
}

TEST_F(Scan, StopsAtAFileItCannotDigest) {
    dir_.WriteFile("Update.txt",
                   Line(kOld, "missing1") + Line(kOld, "folder") + Line(kOld, "missing2"));
    std::filesystem::create_directory("folder");
    RunScan();
    EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"missing1=" + platform::FromUtf8(kOld)}));
    target_.Sync();
    EXPECT_EQ(target_.StepsDone(), 0);
    EXPECT_TRUE(run_->Queue().ScanIncomplete());
}

TEST_F(Scan, AbortStopsBeforeTheNextLine) {
    dir_.WriteFile("Update.txt", Line(kOld, "missing1") + Line(kOld, "missing2"));
    stopFirst_ = true;
    RunScan();
    EXPECT_TRUE(Queued().empty());
    EXPECT_FALSE(run_->Queue().ScanIncomplete());
}

TEST_F(Scan, MissingManifestEndsTheScanAtOnce) {
    RunScan();
    EXPECT_TRUE(Queued().empty());
    target_.Sync();
    EXPECT_TRUE(target_.Messages().empty());
}

}  // namespace
