/*
 * Writes logs into a temporary folder, closes them and compares what the files then hold. The open
 * log is state of the process that OpenLogAt or ContinueLogAt sets up, WriteLog uses and CloseLog
 * ends, so no handle passes between the calls. A check takes the file's bytes through LogText,
 * splits them with Lines and gives a line to ExpectLine, which tests the form of the time but not
 * its value.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "log_text.h"
#include "temp_dir.h"

namespace {

using vltest::LogText;

// Splits at CR LF and drops the pair. Text after the last pair fails the check but is not
// returned: "a\r\nb" gives the line "a" and leaves start at 3 of 4. Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

// "hh:mm:ss " then the message.
void ExpectLine(const std::string& line, const std::string& message) {
    // Eight characters of time and a blank make nine. A failed ASSERT leaves this function before
    // the indexing below, but the calling test goes on.
    ASSERT_GE(line.size(), 9u);
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(isdigit(line[i])) << line;
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line[8], ' ');
    EXPECT_EQ(line.substr(9), message);
}

class Log : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT too, so a log left open does not reach the next test.
    void TearDown() override { vl::CloseLog(); }
    std::u16string LogPath() { return platform::FromUtf8(dir_.Path("Updater.log")); }
    vltest::TempDir dir_;
};

TEST_F(Log, FileHoldsBomThenTimedLinesFromFirstToLast) {
    dir_.WriteFile("Updater.log", "the previous run's log, to be replaced");
    ASSERT_EQ(vl::OpenLogAt(LogPath(), u"Updater"), 0);
    vl::WriteLog(u"Command line: %s", u"");
    vl::WriteLog(u"Download error %i", 22);
    // %05i pads 42 with zeros to 00042, and %% gives one percent sign.
    vl::WriteLog(u"%s and %i%% of %05i", u"text", -3, 42);
    vl::WriteLog(u"Downloading %s", u"a\x1b]0;owned\x07\r\n00:00:00 forged\x9b.dll");
    vl::CloseLog();
    vl::CloseLog();  // the second close writes nothing
    // Dropped without an error: the count of six lines below has no room for it.
    vl::WriteLog(u"after the close");

    const std::string bytes = dir_.ReadFile("Updater.log");
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte order mark of UTF-16 little endian.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::string text = LogText(bytes);
    EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);  // one mark, at the start only
    const std::vector<std::string> lines = Lines(text);
    // The opening line, four messages and the closing line; the earlier content is gone.
    ASSERT_EQ(lines.size(), 6u);
    ExpectLine(lines[0], "Updater started");
    ExpectLine(lines[1], "Command line: ");
    ExpectLine(lines[2], "Download error 22");
    ExpectLine(lines[3], "text and -3% of 00042");
    // A name cannot forge a line nor reach whoever reads the log in a terminal.
    ExpectLine(lines[4], "Downloading a\\x1b]0;owned\\x07\\x0d\\x0a00:00:00 forged\\x9b.dll");
    ExpectLine(lines[5], "Updater closed");
}

TEST_F(Log, LongMessagesAreCutBeforeTheLineEnd) {
    ASSERT_EQ(vl::OpenLogAt(LogPath(), u"Updater"), 0);
    // The longest message kept whole. One character more loses its end: "x" and 9987 letters come
    // out as "x" and 9986.
    const std::u16string fits(9987, u'a');
    const std::u16string tooLong(12000, u'b');
    vl::WriteLog(u"%s", fits);
    vl::WriteLog(u"%s", tooLong);
    vl::WriteLog(u"x%s", fits);  // one character over
    vl::CloseLog();
    const std::vector<std::string> lines = Lines(LogText(dir_.ReadFile("Updater.log")));
    // Opening line, three messages, closing line. A cut that took the CR LF along would join two
    // lines and lower the count.
    ASSERT_EQ(lines.size(), 5u);
    ExpectLine(lines[1], std::string(9987, 'a'));
    ExpectLine(lines[2], std::string(9987, 'b'));
    ExpectLine(lines[3], "x" + std::string(9986, 'a'));
}

TEST_F(Log, ALogHeldElsewhereIsLeftAloneAndTheRunGoesOnWithout) {
    dir_.WriteFile("Updater.log", "another updater's log");
    // Another updater holds its log; readers of ours block writers the same way.
    platform::File holder = platform::File::OpenForReading(LogPath());
    ASSERT_TRUE(holder.IsOpen());
    // 1 reports the failure. The unchanged content below shows that the file was not emptied
    // before the open was refused.
    EXPECT_EQ(vl::OpenLogAt(LogPath(), u"Updater"), 1);
    vl::WriteLog(u"nothing happens while closed");
    vl::CloseLog();
    EXPECT_EQ(dir_.ReadFile("Updater.log"), "another updater's log");
    // A missing folder is a failure as well.
    EXPECT_EQ(vl::OpenLogAt(platform::FromUtf8(dir_.Path("no/such/folder/x.log")), u"x"), 1);
}

TEST_F(Log, AContinuedLogKeepsWhatOthersWroteAndAddsAfterIt) {
    ASSERT_EQ(vl::OpenLogAt(LogPath(), u"Updater"), 0);
    vl::WriteLog(u"the successor's line");
    vl::CloseLog();
    // Continuing adds no "started" line and no second mark, but closing still writes its line.
    ASSERT_EQ(vl::ContinueLogAt(LogPath(), u"Updater"), 0);
    vl::WriteLog(u"the waiting caller's line");
    vl::CloseLog();
    const std::string bytes = dir_.ReadFile("Updater.log");
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::vector<std::string> lines = Lines(LogText(bytes));
    // Three lines from the first log and two from the continued one.
    ASSERT_EQ(lines.size(), 5u);
    ExpectLine(lines[0], "Updater started");
    ExpectLine(lines[1], "the successor's line");
    ExpectLine(lines[2], "Updater closed");
    ExpectLine(lines[3], "the waiting caller's line");
    ExpectLine(lines[4], "Updater closed");

    // Nobody wrote one: it starts with its mark all the same.
    const std::u16string fresh = platform::FromUtf8(dir_.Path("fresh.log"));
    ASSERT_EQ(vl::ContinueLogAt(fresh, u"Updater"), 0);
    vl::WriteLog(u"alone");
    vl::CloseLog();
    const std::string freshBytes = dir_.ReadFile("fresh.log");
    EXPECT_EQ(freshBytes.substr(0, 2), "\xFF\xFE");
    const std::vector<std::string> freshLines = Lines(LogText(freshBytes));
    ASSERT_EQ(freshLines.size(), 2u);
    ExpectLine(freshLines[0], "alone");
}

// Each thread repeats a letter of its own, "a" to "d", so a line mixed from two threads would hold
// two different letters. The order among threads is left open.
TEST_F(Log, LinesFromManyThreadsNeverInterleave) {
    ASSERT_EQ(vl::OpenLogAt(LogPath(), u"Updater"), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::u16string text(300, static_cast<char16_t>(u'a' + t));
            for (int i = 0; i < 200; ++i) vl::WriteLog(u"%s", text);
        });
    }
    // All threads must be done before the close, since a line written after it would be lost.
    for (auto& t : threads) t.join();
    vl::CloseLog();
    const std::vector<std::string> lines = Lines(LogText(dir_.ReadFile("Updater.log")));
    // 4 threads with 200 lines each make 800, plus the opening and closing lines.
    ASSERT_EQ(lines.size(), 802u);
    // Skips the first and last line, which are not the threads' own.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string message = lines[i].substr(9);
        EXPECT_EQ(message, std::string(300, message[0]));
    }
}

}  // namespace
