// The main window's side of the engine's messages: a sequence posted (and,
// for byte progress, sent) from a thread of its own to the real window
// handle, and what the window shows afterwards.
#include <ostream>
#include <string>
#include <vector>

#include "engine/work_queue.h"
#include "runtime/updater_messages.h"
#include "window_test.h"

namespace vltest {
namespace {

using namespace platform;
using namespace vl;

// One progress bar's range, position and text, used both for what a row expects and for what the
// window shows.
struct Bar {
    int low, high, pos;
    std::string text;
};

// One sequence and the state it must leave. The two last members have defaults, so rows that send
// nothing and request no abort can leave them out.
struct Row {
    const char* name;
    std::vector<Delivery> messages;
    Bar total;
    Bar file;
    std::string status;
    bool ready;
    std::vector<LRESULT> answers = {};  // of the sent messages, in order
    bool abortRequested = false;
};

// gtest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

Delivery Status(const char16_t* text) { return {WM_UPDATER_STATUS, 0, 0, text}; }
// A nonzero count sets the upper bar's total; a zero count is one finished step, whatever the step
// argument says.
Delivery Step(int count, int step) { return {WM_UPDATER_STEP, static_cast<WPARAM>(count), step}; }
Delivery Finished(const char16_t* text, int error) { return {WM_UPDATER_FINISHED, 0, error, text}; }
Delivery File(const char16_t* name) { return {WM_UPDATER_FILE, 0, 0, name}; }
// The last member marks the message as sent instead of posted, so the window's answer comes back
// to the sender.
Delivery Bytes(int total, int received) {
    return {WM_UPDATER_BYTES, static_cast<WPARAM>(total), received, nullptr, true};
}

// The state of a bar no message has reached: the range is 0 to 100 from the start.
const Bar kUntouched{0, 100, 0, ""};

// A final message clears position and text but neither the range nor the count of steps. So in the
// last row one step, the finish and a late step end at "2/5", not "1/5". Likewise a new file
// resets the lower bar's position but keeps the old range until bytes with a total arrive.
const Row kRows[] = {
    {"CountThenThreeSteps",
     {Step(5, 0), Step(0, 1), Step(0, 1), Step(0, 1)},
     {0, 5, 3, "3/5"},
     kUntouched,
     "",
     true},
    {"AStepCountsOneWhateverItsLParam",
     {Step(4, 0), Step(0, 0), Step(0, 7)},
     {0, 4, 2, "2/4"},
     kUntouched,
     "",
     true},
    {"FileThenBytes",
     {File(u"Data\\a.bin"), Bytes(1000, 250)},
     kUntouched,
     {0, 1000, 250, "Data\\a.bin (250/1000)"},
     "",
     true,
     {0}},
    {"BytesWithoutATotalShowNothing",
     {File(u"Data\\a.bin"), Bytes(0, 40)},
     kUntouched,
     {0, 100, 0, "Data\\a.bin"},
     "",
     true,
     {0}},
    {"BytesAnswerStopWhileAnAbortIsRequested",
     {File(u"x"), Bytes(0, 0), Bytes(10, 5)},
     kUntouched,
     {0, 10, 5, "x (5/10)"},
     "",
     true,
     {1, 1},
     true},
    {"FileWithoutText",
     {File(u"a.bin"), Bytes(10, 5), File(nullptr)},
     kUntouched,
     {0, 10, 0, ""},
     "",
     true,
     {0}},
    {"ANewFileStartsTheLowerBarAgainAndKeepsItsAmpersand",
     {File(u"a"), Bytes(10, 10), File(u"b & c.bin")},
     kUntouched,
     {0, 10, 0, "b & c.bin"},
     "",
     true,
     {0}},
    {"Status", {Status(kTextChecking)}, kUntouched, kUntouched, "Checking for updates...", true},
    {"FailureClearsBothBarsAndKeepsTheirRanges",
     {Step(5, 0), Step(0, 1), File(u"a"), Bytes(100, 50), Finished(kTextCantDownload, 1)},
     {0, 5, 0, ""},
     {0, 100, 0, ""},
     "Can't download file",
     false,
     {0}},
    {"TheLastOfTwoFinalMessagesDecides",
     {Status(kTextDownloadingFiles), Finished(kTextCantDownload, 1), Finished(kTextUserAborted, 1)},
     kUntouched,
     kUntouched,
     "User aborted",
     false},
    {"SuccessThenALateStep",
     {Step(5, 0), Step(0, 1), Finished(kTextUpdated, 0), Step(0, 1)},
     {0, 5, 2, "2/5"},
     kUntouched,
     "Vellacor has been successfully updated",
     true},
};

class WindowMessages : public WindowTest, public ::testing::WithParamInterface<Row> {};

// The label is taken with its ampersands, so a file name like "b & c.bin" can be compared as it
// was sent.
Bar Read(const vl::CTextProgressCtrl& bar) {
    return {bar.GetLow(), bar.GetHigh(), bar.GetPos(), bar.GetLabel().utf8_string()};
}

// The checks are non-fatal, so one run reports every differing member, and the trace tells which
// bar it was.
void ExpectBar(const Bar& actual, const Bar& expected, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(actual.low, expected.low);
    EXPECT_EQ(actual.high, expected.high);
    EXPECT_EQ(actual.pos, expected.pos);
    EXPECT_EQ(actual.text, expected.text);
}

TEST_P(WindowMessages, WindowShowsWhatTheSequenceSays) {
    const Row& row = GetParam();
    vl::CUpdaterDlg dialog(Link());
    RunModal(dialog, [&] {
        // The request must stand before the first message, as the row expects the answer 1 from
        // its very first byte report.
        if (row.abortRequested) dialog.StopRun();
        // The checks below read the window right after this call, so they rely on the posted
        // messages having been handled by then.
        const std::vector<LRESULT> answers = Deliver(dialog.GetSafeHwnd(), row.messages);

        ExpectBar(Read(*dialog.m_progressTotal), row.total, "upper bar");
        ExpectBar(Read(*dialog.m_progressFile), row.file, "lower bar");
        EXPECT_EQ(StatusText(dialog), row.status);
        EXPECT_EQ(dialog.m_bReady, row.ready);
        // Comparing whole vectors also checks the number of answers: posted messages must add
        // none.
        EXPECT_EQ(answers, row.answers);
        // Ends the modal loop; without it RunModal would have no result to return.
        dialog.EndModal(wxID_CANCEL);
    });
}

INSTANTIATE_TEST_SUITE_P(Sequences, WindowMessages, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // and they must be unique, which binds the names in kRows.
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace vltest
