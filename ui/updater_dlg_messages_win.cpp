// The Windows main window's side of the engine's messages.
#include <windows.h>
#include <commctrl.h>

#include "platform/wide_win.h"
#include "runtime/updater_messages.h"
#include "ui/resource.h"
#include "ui/updater_dlg_win.h"

namespace vl {

// The range is sent before the position, which the bar clamps to the range it has at that moment;
// the other way round, a position beyond the old range would be cut to its end.
void CUpdaterDlg::ApplyBar(int id, const BarChange& change) {
    const HWND bar = GetDlgItem(m_hWnd, id);
    if (change.setRange) SendMessageW(bar, PBM_SETRANGE32, 0, change.high);
    if (change.setText) SetWindowTextW(bar, platform::Wide(change.text).c_str());
    if (change.setPos) SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(change.pos), 0);
}

// True means the message was one of the engine's, and DialogProc then hands *result to the sender
// through DWLP_MSGRESULT. On false, DialogProc ignores *result and tries its own cases.
bool CUpdaterDlg::OnUpdaterMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 1;
    switch (message) {
        case WM_UPDATER_STATUS: {
            const char16_t* text = ParamText(wParam);
            // The cast relies on wchar_t being 16 bits wide on Windows, like char16_t. A null text
            // clears the line.
            SetDlgItemTextW(m_hWnd, IDC_STATUS,
                            text != nullptr ? reinterpret_cast<const wchar_t*>(text) : L"");
            return true;
        }
        case WM_UPDATER_STEP:
            ApplyBar(IDC_PROGRESS_TOTAL, StepChange(wParam));  // whatever lParam holds
            return true;
        case WM_UPDATER_FINISHED:
            // Behind everything queued already, so no earlier status overwrites it.
            PostMessageW(m_hWnd, WM_UPDATER_STATUS, wParam, 0);
            ApplyBar(IDC_PROGRESS_TOTAL, Cleared());
            ApplyBar(IDC_PROGRESS_FILE, Cleared());
            m_bReady = Finished(lParam) == RunState::Ready;
            m_bRunning = false;
            // Reads the two flags through State(), so they must be set by now.
            UpdateButtons();
            return true;
        case WM_UPDATER_FILE:
            ApplyBar(IDC_PROGRESS_FILE, FileChange(TakeUpdaterFile(wParam)));
            return true;
        case WM_UPDATER_BYTES:
            ApplyBar(IDC_PROGRESS_FILE, BytesChange(wParam, lParam));
            *result = BytesAnswer(m_runs.StopRequested());
            return true;
        default:
            return false;
    }
}

}  // namespace vl
