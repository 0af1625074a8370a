// The window rules without a window: the buttons of each state, and what a
// sequence of the engine's messages leaves on both bars, applied the way
// both windows apply them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "runtime/revision.h"
#include "runtime/updater_messages.h"
#include "ui/window_rules.h"

namespace vl {
void PrintTo(RunState state, std::ostream* out) { *out << static_cast<int>(state); }
}  // namespace vl

namespace vltest {
namespace {

using vl::ButtonStates;
using vl::RunState;

struct ButtonRow {
    RunState state;
    bool vellacor;
    ButtonStates expected;
};

TEST(WindowRules, ButtonsFollowTheStateTable) {
    // label, update, abort, verify, start, proxy, close
    const ButtonRow rows[] = {
        {RunState::Ready, true, {u"Update", true, false, true, true, true, true}},
        {RunState::Ready, false, {u"Install", true, false, false, false, true, true}},
        {RunState::Running, true, {u"Update", false, true, false, false, false, false}},
        {RunState::Running, false, {u"Install", false, true, false, false, false, false}},
        {RunState::EndedWithError, true, {u"Update", true, false, false, false, true, true}},
        {RunState::EndedWithError, false, {u"Install", true, false, false, false, true, true}},
    };
    for (const ButtonRow& row : rows) {
        const ButtonStates got = vl::ButtonsFor(row.state, row.vellacor);
        SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(row.state)
                                        << ", Vellacor.exe " << row.vellacor);
        EXPECT_EQ(std::u16string(got.updateLabel), std::u16string(row.expected.updateLabel));
        EXPECT_EQ(got, ButtonStates(got.updateLabel, row.expected.update, row.expected.abort,
                                    row.expected.verify, row.expected.start, row.expected.proxy,
                                    row.expected.close));
    }
}

TEST(WindowRules, TitleAndStartingByItself) {
    EXPECT_EQ(vl::WindowTitle(), u"Vellacor Updater r" VL_STRINGIZE(VL_REVISION));
    EXPECT_EQ(vl::WindowTitle("beta"),
              u"Vellacor Updater r" VL_STRINGIZE(VL_REVISION) u" (beta channel)");
    EXPECT_TRUE(vl::StartsByItself(u"\"C:\\x\\Updater.exe\" --restart", false));
    EXPECT_TRUE(vl::StartsByItself(u"C:\\--restart\\Updater.exe", false));  // anywhere
    EXPECT_TRUE(vl::StartsByItself(u"Updater.exe", true));
    EXPECT_FALSE(vl::StartsByItself(u"Updater.exe --RESTART", false));
}

// One bar as both windows keep it: the rules' changes applied in order.
struct Bar {
    std::u16string text;
    int high = 100;
    int pos = 0;
    bool operator==(const Bar&) const = default;
};
void PrintTo(const Bar& bar, std::ostream* out) {
    *out << '"' << platform::ToUtf8(bar.text) << "\" 0.." << bar.high << " at " << bar.pos;
}

void Apply(Bar& bar, const vl::BarChange& change) {
    if (change.setRange) bar.high = change.high;
    if (change.setText) bar.text = change.text;
    if (change.setPos) bar.pos = change.pos;
}

struct Msg {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    const char16_t* text = nullptr;  // status, final and file messages
};

struct Screen {
    RunState state = RunState::Running;
    Bar total, file;
    platform::LRESULT lastAnswer = -1;
};

Screen Play(const std::vector<Msg>& messages, bool abortRequested) {
    vl::MainWindowModel model;
    Screen s;
    for (const Msg& m : messages) {
        switch (m.message) {
            case vl::WM_UPDATER_STEP:
                Apply(s.total, model.StepChange(m.wParam));
                break;
            case vl::WM_UPDATER_FILE:
                Apply(s.file, model.FileChange(m.text != nullptr ? m.text : u""));
                break;
            case vl::WM_UPDATER_BYTES:
                Apply(s.file, model.BytesChange(m.wParam, m.lParam));
                s.lastAnswer = vl::MainWindowModel::BytesAnswer(abortRequested);
                break;
            case vl::WM_UPDATER_FINISHED:
                Apply(s.total, vl::MainWindowModel::Cleared());
                Apply(s.file, vl::MainWindowModel::Cleared());
                s.state = vl::MainWindowModel::Finished(m.lParam);
                break;
            default:
                break;
        }
    }
    return s;
}

constexpr platform::UINT kStep = vl::WM_UPDATER_STEP;
constexpr platform::UINT kFile = vl::WM_UPDATER_FILE;
constexpr platform::UINT kBytes = vl::WM_UPDATER_BYTES;
constexpr platform::UINT kFinished = vl::WM_UPDATER_FINISHED;

struct MessageRow {
    const char* name;
    std::vector<Msg> messages;
    bool abortRequested;
    RunState state;
    Bar total, file;
    platform::LRESULT answer;
};

void PrintTo(const MessageRow& row, std::ostream* out) { *out << row.name; }

class MessageRows : public testing::TestWithParam<MessageRow> {};

TEST_P(MessageRows, LeaveTheBarsAndStateAsTheContractSays) {
    const MessageRow& row = GetParam();
    const Screen s = Play(row.messages, row.abortRequested);
    EXPECT_EQ(s.state, row.state);
    EXPECT_EQ(s.total, row.total);
    EXPECT_EQ(s.file, row.file);
    EXPECT_EQ(s.lastAnswer, row.answer);
}

const std::uintptr_t kHigh32 = sizeof(std::uintptr_t) > 4 ? (std::uintptr_t{1} << 32) - 1 : 0;

INSTANTIATE_TEST_SUITE_P(
    Table, MessageRows,
    testing::Values(
        MessageRow{"CountThenThreeSteps",
                   {{kStep, 5, 0}, {kStep, 0, 1}, {kStep, 0, 1}, {kStep, 0, 1}},
                   false,
                   RunState::Running,
                   {u"3/5", 5, 3},
                   {},
                   -1},
        MessageRow{"StepCountsWhateverLParamHolds",
                   {{kStep, 4, 0}, {kStep, 0, 0}, {kStep, 0, 7}},
                   false,
                   RunState::Running,
                   {u"2/4", 4, 2},
                   {},
                   -1},
        MessageRow{"NewCountStartsAgain",
                   {{kStep, 3, 0}, {kStep, 0, 1}, {kStep, 9, 0}},
                   false,
                   RunState::Running,
                   {u"0/9", 9, 0},
                   {},
                   -1},
        MessageRow{"CountIsA32BitValue",
                   {{kStep, kHigh32 + 1 + 6, 0}, {kStep, 0, 1}},
                   false,
                   RunState::Running,
                   {u"1/6", 6, 1},
                   {},
                   -1},
        MessageRow{"FileThenBytes",
                   {{kFile, 0, 0, u"Data\\a.bin"}, {kBytes, 1000, 250}},
                   false,
                   RunState::Running,
                   {},
                   {u"Data\\a.bin (250/1000)", 1000, 250},
                   0},
        MessageRow{"BytesWithoutTotalChangeNothing",
                   {{kFile, 0, 0, u"a.bin"}, {kBytes, 0, 77}},
                   true,
                   RunState::Running,
                   {},
                   {u"a.bin", 100, 0},
                   1},
        MessageRow{"NewFileResetsThePosition",
                   {{kFile, 0, 0, u"a"}, {kBytes, 10, 10}, {kFile, 0, 0, u"b"}},
                   false,
                   RunState::Running,
                   {},
                   {u"b", 10, 0},
                   0},
        MessageRow{"FileWithoutText",
                   {{kFile, 0, 0, u"a"}, {kBytes, 10, 5}, {kFile, 0, 0, nullptr}},
                   false,
                   RunState::Running,
                   {},
                   {u"", 10, 0},
                   0},
        MessageRow{"FinishedWithErrorClearsBothBars",
                   {{kStep, 5, 0},
                    {kStep, 0, 1},
                    {kFile, 0, 0, u"a"},
                    {kBytes, 10, 5},
                    {kFinished, 0, 1, u"Can't download file"}},
                   true,
                   RunState::EndedWithError,
                   {u"", 5, 0},
                   {u"", 10, 0},
                   1},
        MessageRow{"LastFinishedDecides",
                   {{kFinished, 0, 0}, {kFinished, 0, 1}},
                   false,
                   RunState::EndedWithError,
                   {},
                   {},
                   -1},
        MessageRow{"FinishedWithoutError", {{kFinished, 0, 0}}, false, RunState::Ready, {}, {}, -1},
        MessageRow{"StepAfterFinishedCountsAgain",
                   {{kStep, 2, 0}, {kFinished, 0, 0}, {kStep, 0, 1}},
                   false,
                   RunState::Ready,
                   {u"1/2", 2, 1},
                   {},
                   -1}),
    [](const testing::TestParamInfo<MessageRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vltest
