#include "ui/updater_dlg_win.h"

#include "engine/server_url.h"
#include "engine/update_run.h"
#include "engine/update_state.h"
#include "engine/window_observer.h"
#include "platform/named_objects.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/wide_win.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"
#include "ui/proxy_dlg_win.h"
#include "ui/resource.h"
#include "ui/text_progress_win.h"

namespace vl {

namespace {

// The run's worker thread: stored when a run starts, waited for, closed and
// cleared when the window stops the run. Window's thread only.
platform::HWND Portable(HWND window) { return reinterpret_cast<platform::HWND>(window); }

HICON LoadProgramIcon(int metricX, int metricY) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                         IMAGE_ICON, GetSystemMetrics(metricX),
                                         GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
}

}  // namespace

CUpdaterDlg::CUpdaterDlg(const MainWindowLink& link)
    : m_pInstanceRecord(link.instanceRecord),
      m_bAutoMode(link.autoMode),
      m_pStartMainApp(link.startMainApp) {
    m_hIconBig = LoadProgramIcon(SM_CXICON, SM_CYICON);
    m_hIconSmall = LoadProgramIcon(SM_CXSMICON, SM_CYSMICON);
}

CUpdaterDlg::~CUpdaterDlg() {
    if (RunHandlesHeld()) StopRun();
    if (m_hIconBig != nullptr) DestroyIcon(m_hIconBig);
    if (m_hIconSmall != nullptr) DestroyIcon(m_hIconSmall);
}

INT_PTR CUpdaterDlg::DoModal() {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATER_DIALOG), nullptr,
                           &CUpdaterDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CUpdaterDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        auto* self = reinterpret_cast<CUpdaterDlg*>(lParam);
        self->m_hWnd = window;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CUpdaterDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    LRESULT result = 0;
    if (self->OnUpdaterMessage(message, wParam, lParam, &result)) {
        SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
    switch (message) {
        case WM_COMMAND:
            self->OnCommand(LOWORD(wParam));
            return TRUE;
        case WM_DESTROY:
            // WM_QUIT from Start ends the modal loop without a command.
            if (self->RunHandlesHeld()) self->StopRun();
            return FALSE;
        default:
            return FALSE;
    }
}

BOOL CUpdaterDlg::OnInitDialog() {
    SetWindowTextW(m_hWnd, platform::Wide(WindowTitle(ConfiguredChannel())).c_str());
    SetTextProgressName(GetDlgItem(m_hWnd, IDC_PROGRESS_TOTAL), platform::Wide(kTotalBarName));
    SetTextProgressName(GetDlgItem(m_hWnd, IDC_PROGRESS_FILE), platform::Wide(kFileBarName));
    m_bReady = true;
    UpdateButtons();
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIconBig));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIconSmall));
    if (m_pInstanceRecord != nullptr) {
        // Window handles are 32-bit values, shared between 32- and 64-bit processes.
        platform::StoreSlot(m_pInstanceRecord,
                            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m_hWnd)));
    }
    if (StartsByItself(platform::CommandLine(), m_bAutoMode)) {
        PostMessageW(m_hWnd, WM_COMMAND, IDC_UPDATE, 0);
    }
    return TRUE;  // the focus goes to the first tab stop, "Update"
}

void CUpdaterDlg::OnCommand(int id) {
    switch (id) {
        case IDC_UPDATE:
            OnUpdate();
            break;
        case IDC_ABORT:
            OnAbort();
            break;
        case IDC_VERIFY:
            OnVerify();
            break;
        case IDC_START:
            OnStart();
            break;
        case IDC_SETUP_PROXY:
            OnSetupProxy();
            break;
        // Esc, the close box, the system menu's Close and the worker's
        // WM_CLOSE come as IDCANCEL; Enter without a focused button as IDOK.
        case IDOK:
        case IDCANCEL:
            EndWindow(id);
            break;
        default:
            break;
    }
}

RunState CUpdaterDlg::State() const {
    if (m_bRunning) return RunState::Running;
    return m_bReady ? RunState::Ready : RunState::EndedWithError;
}

void CUpdaterDlg::UpdateButtons() {
    const ButtonStates b = ButtonsFor(State(), platform::PathReadable(u"Vellacor.exe"));
    SetDlgItemTextW(m_hWnd, IDC_UPDATE, platform::Wide(b.updateLabel).c_str());
    EnableWindow(GetDlgItem(m_hWnd, IDC_START), b.start);
    EnableWindow(GetDlgItem(m_hWnd, IDC_VERIFY), b.verify);
    EnableWindow(GetDlgItem(m_hWnd, IDC_UPDATE), b.update);
    EnableWindow(GetDlgItem(m_hWnd, IDC_ABORT), b.abort);
    EnableWindow(GetDlgItem(m_hWnd, IDC_SETUP_PROXY), b.proxy);
    // With the system menu's Close item goes the title bar's close box.
    const UINT closeState = b.close ? MF_ENABLED : MF_GRAYED;
    EnableMenuItem(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND | closeState);
    // A disabled button loses the focus to nobody, and then Esc and Enter
    // would reach no one; the dialog takes it, so Esc cancels and Enter is OK.
    const HWND focus = GetFocus();
    if (focus == nullptr || (IsChild(m_hWnd, focus) && !IsWindowEnabled(focus))) {
        if (GetActiveWindow() == m_hWnd) SetFocus(m_hWnd);
    }
}

void CUpdaterDlg::StopRun() {
    // Nothing is handled while this waits: a transfer's progress send runs
    // into its time limit, the transfer stops, and the worker can end.
    m_runs.Stop();
}

bool CUpdaterDlg::RunHandlesHeld() const { return m_runs.Held(); }

void CUpdaterDlg::OnUpdate() {
    // The run before, which may have ended by itself, is waited for first.
    if (RunHandlesHeld()) StopRun();
    m_bReady = false;
    m_bRunning = true;
    UpdateButtons();
    m_runs.StartNew(Portable(m_hWnd));
}

void CUpdaterDlg::OnVerify() {
    if (RunHandlesHeld()) StopRun();
    MarkUpdateDirty();
    OnUpdate();
}

void CUpdaterDlg::OnAbort() {
    WriteLog(u"Aborting update");
    StopRun();
    PostUpdaterFinished(Portable(m_hWnd), kTextUserAborted, true);
}

void CUpdaterDlg::OnStart() {
    if (m_pStartMainApp != nullptr) *m_pStartMainApp = true;
    PostMessageW(m_hWnd, WM_QUIT, 0, 0);
}

void CUpdaterDlg::OnSetupProxy() {
    CProxyDlg dialog(m_hWnd);
    dialog.DoModal();
}

void CUpdaterDlg::EndWindow(INT_PTR result) {
    if (RunHandlesHeld()) StopRun();
    EndDialog(m_hWnd, result);
}

}  // namespace vl
