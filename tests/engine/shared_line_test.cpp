#include "engine/shared_line.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/work_queue.h"
#include "recording_target.h"
#include "runtime/updater_messages.h"

namespace {

// What the window was told, one entry per message: "file <name> <shown>" or
// "bytes <total>/<received>".
std::vector<std::string> Told(const vltest::RecordingTarget& window) {
    std::vector<std::string> told;
    for (const vltest::Recorded& m : window.Messages()) {
        if (m.message == vl::WM_UPDATER_FILE) {
            told.push_back("file " + std::string(m.text.begin(), m.text.end()) + " " +
                           std::to_string(m.lParam));
        } else if (m.message == vl::WM_UPDATER_BYTES) {
            told.push_back("bytes " + std::to_string(m.wParam) + "/" + std::to_string(m.lParam));
        }
    }
    return told;
}

class SharedLineTest : public ::testing::Test {
  protected:
    void SetUp() override { vl::AbortRequested = false; }
    void TearDown() override { vl::AbortRequested = false; }
};

// The line shows one download from its start to its end, then the earliest
// still running; the others' reports are kept back, their starts still told.
TEST_F(SharedLineTest, OneDownloadAtATimeThenTheEarliestStillRunning) {
    vltest::RecordingTarget window;
    vl::SharedLine line(window.hwnd());
    const std::uint64_t a = line.Start(u"a.bin");
    const std::uint64_t b = line.Start(u"b.bin");
    const std::uint64_t c = line.Start(u"c.bin");
    EXPECT_EQ(line.Report(a, 10, 1), 0);
    EXPECT_EQ(line.Report(b, 20, 2), 0);
    line.End(a);
    EXPECT_EQ(line.Report(b, 20, 3), 0);
    EXPECT_EQ(line.Report(c, 30, 4), 0);
    line.End(c);
    line.End(b);
    const std::uint64_t d = line.Start(u"d.bin");
    EXPECT_EQ(line.Report(d, 40, 5), 0);
    window.Sync();
    EXPECT_EQ(Told(window), (std::vector<std::string>{"file a.bin 0", "file b.bin 1",
                                                      "file c.bin 1", "bytes 10/1", "file b.bin 2",
                                                      "bytes 20/3", "file d.bin 0", "bytes 40/5"}));
}

// A download the line does not show still stops at an abort; one it shows
// stops when the window says so.
TEST_F(SharedLineTest, KeptBackReportsStillCarryTheStop) {
    vltest::RecordingTarget window;
    window.AnswerBytes(1);
    vl::SharedLine line(window.hwnd());
    const std::uint64_t a = line.Start(u"a.bin");
    const std::uint64_t b = line.Start(u"b.bin");
    EXPECT_EQ(line.Report(a, 1, 1), 1);
    EXPECT_EQ(line.Report(b, 1, 1), 0);
    vl::AbortRequested = true;
    EXPECT_EQ(line.Report(b, 1, 1), 1);
}

// Workers at once: every report the window gets is that of the file it was
// last told the bytes belong to (each download reports its own total).
TEST_F(SharedLineTest, UnderWorkersAtOnceTheBytesAlwaysBelongToTheFileNamed) {
    vltest::RecordingTarget window;
    vl::SharedLine line(window.hwnd());
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&line, worker] {
            for (int i = 0; i < 50; ++i) {
                const int total = worker * 1000 + i + 1;
                const std::string digits = std::to_string(total);
                const std::uint64_t download =
                    line.Start(u"f" + std::u16string(digits.begin(), digits.end()));
                for (int r = 1; r <= 3; ++r) {
                    line.Report(download, static_cast<std::uint64_t>(total),
                                static_cast<std::uint64_t>(r));
                }
                line.End(download);
            }
        });
    }
    for (std::thread& t : workers) t.join();
    window.Sync();
    std::string named;
    int reports = 0;
    int starts = 0;
    for (const vltest::Recorded& m : window.Messages()) {
        if (m.message == vl::WM_UPDATER_FILE) {
            starts += m.lParam != vl::kFileShownAgain ? 1 : 0;
            if (m.lParam != vl::kFileNotShown) {
                named = std::string(m.text.begin() + 1, m.text.end());
            }
        } else if (m.message == vl::WM_UPDATER_BYTES) {
            ++reports;
            EXPECT_EQ(std::to_string(m.wParam), named);
        }
    }
    EXPECT_EQ(starts, 200);
    EXPECT_GT(reports, 0);
}

}  // namespace
