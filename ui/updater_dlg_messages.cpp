// The main window's side of the engine's messages.
#include "runtime/updater_messages.h"
#include "ui/resource.h"
#include "ui/updater_dlg.h"
#include "ui/wx_text.h"

namespace vl {

namespace {

// A null text gives an empty string, which clears the status line.
wxString FixedText(WPARAM wParam) {
    const char16_t* text = vl::ParamText(wParam);
    return text == nullptr ? wxString() : ToWx(text);
}

// The range goes first because SetPos clamps to the range in force: with 0 to 100 still set,
// position 3000 of a new 0 to 5000 would end up as 100.
void Apply(CTextProgressCtrl* bar, const BarChange& change) {
    if (change.setRange) bar->SetRange32(0, change.high);
    if (change.setText) bar->SetLabel(ToWx(change.text));
    if (change.setPos) bar->SetPos(change.pos);
}

}  // namespace

LRESULT CUpdaterDlg::OnUpdaterStatus(WPARAM wParam, LPARAM) {
    if (wxWindow* status = FindWindow(IDC_STATUS)) status->SetLabel(FixedText(wParam));
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterStep(WPARAM wParam, LPARAM) {
    Apply(m_progressTotal, StepChange(wParam));  // whatever lParam holds
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterFinished(WPARAM wParam, LPARAM lParam) {
    // Behind everything queued already, so no earlier status overwrites it.
    PostWindowMessage(vl::WM_UPDATER_STATUS, wParam, 0);
    Apply(m_progressTotal, Cleared());
    Apply(m_progressFile, Cleared());
    m_bReady = Finished(lParam) == RunState::Ready;
    m_bRunning = false;
    // Only after both flags are set, since State() works out the buttons from them and a run still
    // marked as running would win over m_bReady.
    UpdateButtons();
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterFile(WPARAM wParam, LPARAM) {
    Apply(m_progressFile, FileChange(vl::TakeUpdaterFile(wParam)));
    return 1;
}

LRESULT CUpdaterDlg::OnUpdaterBytes(WPARAM wParam, LPARAM lParam) {
    Apply(m_progressFile, BytesChange(wParam, lParam));
    // The bar is updated even when a stop is requested; it is this answer that carries the request
    // back to the sender.
    return BytesAnswer(m_runs.StopRequested());
}

}  // namespace vl
