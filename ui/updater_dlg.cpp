#include "ui/updater_dlg.h"

#include <wx/button.h>

#include "engine/server_url.h"
#include "engine/update_run.h"
#include "engine/update_state.h"
#include "engine/window_observer.h"
#include "platform/named_objects.h"
#include "platform/path.h"
#include "platform/process.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"
#include "ui/dialog_template.h"
#include "ui/native_window.h"
#include "ui/proxy_dlg.h"
#include "ui/resource.h"
#include "ui/updater_icon.h"
#include "ui/wx_text.h"

namespace vl {

CUpdaterDlg::CUpdaterDlg(const MainWindowLink& link)
    : m_pInstanceRecord(link.instanceRecord),
      m_bAutoMode(link.autoMode),
      m_pStartMainApp(link.startMainApp) {
    // Fixed size, a minimise box, no maximise box; no parent.
    CreateFromTemplate(
        this, nullptr, kUpdaterDialogTemplate,
        wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxDIALOG_NO_PARENT);
    m_hIcon = LoadUpdaterIcon();
    RouteKeysWithoutFocus(this);
    // The controls exist from here on, and so may a message for them.
    DoDataExchange();
}

CUpdaterDlg::~CUpdaterDlg() {
    // Should the window go without ending (the toolkit shutting down), the
    // engine's threads still must not outlive it.
    if (RunHandlesHeld()) StopRun();
}

void CUpdaterDlg::DoDataExchange() {
    m_progressTotal = dynamic_cast<CTextProgressCtrl*>(FindWindow(IDC_PROGRESS_TOTAL));
    m_progressFile = dynamic_cast<CTextProgressCtrl*>(FindWindow(IDC_PROGRESS_FILE));
}

void CUpdaterDlg::OnInitDialog(wxInitDialogEvent&) {
    DoDataExchange();
    SetTitle(ToWx(WindowTitle(ConfiguredChannel())));
    m_bReady = true;
    UpdateButtons();
    SetIcons(m_hIcon);
    if (m_pInstanceRecord != nullptr) {
        platform::StoreSlot(m_pInstanceRecord, NativeWindowId(this));
    }
    if (StartsByItself(platform::CommandLine(), m_bAutoMode)) {
        PostWindowMessage(platform::kWmCommand, IDC_UPDATE, 0);
    }
    if (wxWindow* update = FindWindow(IDC_UPDATE)) update->SetFocus();
}

RunState CUpdaterDlg::State() const {
    if (m_bRunning) return RunState::Running;
    return m_bReady ? RunState::Ready : RunState::EndedWithError;
}

void CUpdaterDlg::UpdateButtons() {
    ApplyButtons(ButtonsFor(State(), platform::PathReadable(u"Vellacor.exe")));
}

void CUpdaterDlg::ApplyButtons(const ButtonStates& buttons) {
    if (wxWindow* update = FindWindow(IDC_UPDATE)) update->SetLabel(ToWx(buttons.updateLabel));
    EnableControl(IDC_START, buttons.start);
    EnableControl(IDC_VERIFY, buttons.verify);
    EnableControl(IDC_UPDATE, buttons.update);
    EnableControl(IDC_ABORT, buttons.abort);
    EnableControl(IDC_SETUP_PROXY, buttons.proxy);
    EnableCloseItem(buttons.close);
}

void CUpdaterDlg::StopRun() {
    // Nothing is handled while this waits: a transfer's progress send runs
    // into its time limit, the transfer stops, and the worker can end.
    m_runs.Stop();
}

bool CUpdaterDlg::RunHandlesHeld() const { return m_runs.Held(); }

void CUpdaterDlg::OnUpdate(wxCommandEvent&) {
    // The run before, which may have ended by itself, is waited for first.
    if (RunHandlesHeld()) StopRun();
    m_bReady = false;
    m_bRunning = true;
    UpdateButtons();
    m_runs.StartNew(GetSafeHwnd());
}

void CUpdaterDlg::OnVerify(wxCommandEvent& event) {
    if (RunHandlesHeld()) StopRun();
    MarkUpdateDirty();
    OnUpdate(event);
}

void CUpdaterDlg::OnAbort(wxCommandEvent&) {
    WriteLog(u"Aborting update");
    StopRun();
    vl::PostUpdaterFinished(GetSafeHwnd(), vl::kTextUserAborted, true);
}

void CUpdaterDlg::OnStart(wxCommandEvent&) {
    if (m_pStartMainApp != nullptr) *m_pStartMainApp = true;
    PostWindowMessage(platform::kWmQuit, 0, 0);
}

void CUpdaterDlg::OnSetupProxy(wxCommandEvent&) {
    CProxyDlg dialog(this);
    dialog.DoModal();
}

void CUpdaterDlg::OnOK(wxCommandEvent&) { EndWindow(wxID_OK); }

void CUpdaterDlg::OnCancel(wxCommandEvent&) { EndWindow(wxID_CANCEL); }

void CUpdaterDlg::OnClose(wxCloseEvent& event) {
    // A greyed close box does nothing; the worker's WM_CLOSE does not come
    // this way and always ends the window.
    if (!m_bCloseEnabled && event.CanVeto()) {
        event.Veto();
        return;
    }
    ExecuteCommand(wxID_CANCEL);
}

void CUpdaterDlg::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
            ExecuteCommand(wxID_CANCEL);
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: {
            // A focused push button takes Enter itself, as a click.
            const wxWindow* focus = FindFocus();
            if (focus != nullptr && focus->IsEnabled() && dynamic_cast<const wxButton*>(focus)) {
                break;
            }
            ExecuteCommand(wxID_OK);
            return;
        }
        default:
            break;
    }
    event.Skip();
}

void CUpdaterDlg::EndWindow(int result) {
    if (RunHandlesHeld()) StopRun();
    CMessageDialog::EndWindow(result);
}

void CUpdaterDlg::EnableControl(int id, bool enable) {
    if (wxWindow* control = FindWindow(id)) control->Enable(enable);
}

void CUpdaterDlg::EnableCloseItem(bool enable) {
    m_bCloseEnabled = enable;
    EnableCloseButton(enable);
}

// clang-format off
wxBEGIN_EVENT_TABLE(CUpdaterDlg, CMessageDialog)
    EVT_INIT_DIALOG(CUpdaterDlg::OnInitDialog)
    EVT_BUTTON(IDC_UPDATE, CUpdaterDlg::OnUpdate)
    EVT_BUTTON(IDC_ABORT, CUpdaterDlg::OnAbort)
    EVT_BUTTON(IDC_VERIFY, CUpdaterDlg::OnVerify)
    EVT_BUTTON(IDC_START, CUpdaterDlg::OnStart)
    EVT_BUTTON(IDC_SETUP_PROXY, CUpdaterDlg::OnSetupProxy)
    EVT_BUTTON(wxID_OK, CUpdaterDlg::OnOK)
    EVT_BUTTON(wxID_CANCEL, CUpdaterDlg::OnCancel)
    EVT_CLOSE(CUpdaterDlg::OnClose)
    EVT_CHAR_HOOK(CUpdaterDlg::OnCharHook)
    VL_ON_MESSAGE(vl::WM_UPDATER_STATUS, CUpdaterDlg, OnUpdaterStatus)
    VL_ON_MESSAGE(vl::WM_UPDATER_STEP, CUpdaterDlg, OnUpdaterStep)
    VL_ON_MESSAGE(vl::WM_UPDATER_FINISHED, CUpdaterDlg, OnUpdaterFinished)
    VL_ON_MESSAGE(vl::WM_UPDATER_FILE, CUpdaterDlg, OnUpdaterFile)
    VL_ON_MESSAGE(vl::WM_UPDATER_BYTES, CUpdaterDlg, OnUpdaterBytes)
wxEND_EVENT_TABLE()

}  // namespace vl
// clang-format on
