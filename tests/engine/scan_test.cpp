#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "cwd_fixture.h"
#include "engine/file_scan.h"
#include "engine/work_queue.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/updater_messages.h"
#include "recording_target.h"

namespace {

const std::string kOld = "00000000000000000000000000000000";
const std::string kAbc = "900150983cd24fb0d6963f7d28e17f72";  // "abc"

std::string Line(const std::string& digest, const std::string& path) {
    return digest + "    " + path + "\r\n";
}

class Scan : public InProgramFolder {
protected:
    void SetUp() override {
        InProgramFolder::SetUp();
        vl::ClearPendingFiles();
        vl::AbortRequested = false;
        vl::ScanFinished = false;
        vl::ScanIncomplete = false;
    }
    // Runs the scan to its end on a thread of its own, as the worker does.
    void RunScan() {
        platform::ThreadHandle thread =
            platform::BeginThread(&vl::ScanFiles, reinterpret_cast<void*>(target_.hwnd()));
        ASSERT_NE(thread, nullptr);
        platform::WaitForThread(thread);
        platform::CloseThread(thread);
        EXPECT_TRUE(vl::ScanFinished.load());
    }
    std::vector<std::u16string> Queued() {
        std::vector<std::u16string> paths;
        vl::PendingFile entry;
        while (vl::TakePendingFile(&entry)) paths.push_back(entry.relativePath + u"=" + entry.digest);
        return paths;
    }
    vltest::RecordingTarget target_;
};

TEST_F(Scan, QueuesMissingAndChangedFilesInOrderAndStepsTheRest) {
    dir_.WriteFile("current.txt", "abc");
    dir_.WriteFile("sub/changed.txt", "old");
    dir_.WriteFile("Update.txt",
                   Line(kAbc, "current.txt") + Line(kAbc, "sub/changed.txt") +
                       Line(kOld, "missing.dat") + Line(kOld, "..\\x.dll") +
                       Line(kOld, "new\\.placeholder") + "short\n" + Line(kOld, "missing.dat") +
                       Line(kOld, "C:\\x.dll"));
    RunScan();
    EXPECT_EQ(Queued(), (std::vector<std::u16string>{
                            u"sub\\changed.txt=" + platform::FromUtf8(kAbc),
                            u"missing.dat=" + platform::FromUtf8(kOld),
                            u"new\\.placeholder=" + platform::FromUtf8(kOld),
                            u"missing.dat=" + platform::FromUtf8(kOld)}));
    // current.txt, ..\x.dll, the short line and C:\x.dll count as dealt with.
    target_.Sync();
    EXPECT_EQ(target_.StepsDone(), 4);
    EXPECT_FALSE(vl::ScanIncomplete.load());
}

TEST_F(Scan, StopsAtAFileItCannotDigest) {
    dir_.WriteFile("Update.txt", Line(kOld, "missing1") + Line(kOld, "folder") +
                                     Line(kOld, "missing2"));
    mkdir("folder", 0700);
    RunScan();
    EXPECT_EQ(Queued(), (std::vector<std::u16string>{u"missing1=" + platform::FromUtf8(kOld)}));
    target_.Sync();
    EXPECT_EQ(target_.StepsDone(), 0);
    EXPECT_TRUE(vl::ScanIncomplete.load());
}

TEST_F(Scan, AbortStopsBeforeTheNextLine) {
    dir_.WriteFile("Update.txt", Line(kOld, "missing1") + Line(kOld, "missing2"));
    vl::AbortRequested = true;
    RunScan();
    EXPECT_TRUE(Queued().empty());
    EXPECT_FALSE(vl::ScanIncomplete.load());
}

TEST_F(Scan, MissingManifestEndsTheScanAtOnce) {
    RunScan();
    EXPECT_TRUE(Queued().empty());
    target_.Sync();
    EXPECT_TRUE(target_.Messages().empty());
}

}  // namespace
