/*
 * Works out what the window shows as plain values: button states from the run state, bar changes
 * from the engine's message parameters. A step message with a count starts a new total and later
 * zero ones advance it. The file message stores the name that the byte messages repeat, so it has
 * to come before them.
 */
#include "ui/window_rules.h"

#include "runtime/revision.h"
#include "platform/text.h"

namespace vl {

namespace {

// Digits and the minus sign are ASCII, so each char widens to the same UTF-16 unit.
std::u16string Decimal(int value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

ButtonStates ButtonsFor(RunState state, bool vellacorPresent) {
    const bool running = state == RunState::Running;
    // After a failed or aborted run Update is enabled again, while Verify and Start stay off until
    // the state is Ready.
    const bool startable = vellacorPresent && state == RunState::Ready;
    return ButtonStates{
        .updateLabel = vellacorPresent ? kLabelUpdate : kLabelInstall,
        .update = !running,
        .abort = running,
        .verify = startable,
        .start = startable,
        .proxy = !running,
        .close = !running,
    };
}

std::u16string WindowTitle(std::string_view channel) {
    std::u16string title = u"Vellacor Updater r" + Decimal(kUpdaterRevision);
    if (!channel.empty()) title += u" (" + platform::FromUtf8(channel) + u" channel)";
    return title;
}

bool StartsByItself(const std::u16string& commandLine, bool autoMode) {
    return autoMode || commandLine.find(u"--restart") != std::u16string::npos;
}

// Reads the low 32 bits as signed, so 0xFFFFFFFF gives -1 at either pointer width.
int Int32Param(std::uintptr_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
}

BarChange MainWindowModel::StepChange(platform::WPARAM wParam) {
    BarChange change;
    const int count = Int32Param(wParam);
    // A count of 3 shows 0/3; the next zero shows 1/3.
    if (count != 0) {
        m_nTotal = count;
        m_nDone = 0;
        change.setRange = true;
        change.high = count;
    } else {
        ++m_nDone;
    }
    change.setText = true;
    change.text = Decimal(m_nDone) + u"/" + Decimal(m_nTotal);
    change.setPos = true;
    change.pos = m_nDone;
    return change;
}

BarChange MainWindowModel::FileChange(std::u16string name) {
    m_strFileName = std::move(name);
    BarChange change;
    change.setText = true;
    change.text = m_strFileName;
    // The range stays as it was until a byte message brings a nonzero total.
    change.setPos = true;
    change.pos = 0;
    return change;
}

BarChange MainWindowModel::BytesChange(platform::WPARAM wParam, platform::LPARAM lParam) const {
    BarChange change;
    const int total = Int32Param(wParam);
    if (total == 0) return change;  // the transfer has not learnt the size yet
    const int received = Int32Param(static_cast<std::uintptr_t>(lParam));
    // For a.bin with 50 of 200 bytes the text is "a.bin (50/200)".
    change.setText = true;
    change.text = m_strFileName + u" (" + Decimal(received) + u"/" + Decimal(total) + u")";
    change.setRange = true;
    change.high = total;
    change.setPos = true;
    change.pos = received;
    return change;
}

BarChange MainWindowModel::Cleared() {
    BarChange change;
    change.setText = true;
    change.setPos = true;
    return change;
}

RunState MainWindowModel::Finished(platform::LPARAM errorFlag) {
    return errorFlag == 0 ? RunState::Ready : RunState::EndedWithError;
}

platform::LRESULT MainWindowModel::BytesAnswer(bool abortRequested) {
    return abortRequested ? 1 : 0;
}

}  // namespace vl
