/*
 * Runs the proxy dialog directly on the Win32 dialog manager. DoModal hands the object over as the
 * creation parameter, DialogProc keeps it in the window's user slot and passes initialisation and
 * OK on to the methods. While the dialog is open the edited values live in the controls alone; OK
 * gathers them into a local ProxyFields and gives it to the form that loaded the document.
 */
#include "ui/proxy_dlg_win.h"

#include <algorithm>
#include <string>

#include "platform/wide_win.h"
#include "runtime/log.h"
#include "transfer/password_protection.h"
#include "ui/resource.h"

namespace vl {

namespace {

// The extra element is room for the terminator, which GetWindowTextW counts in its limit. For
// "abc" the length is 3, the buffer 4, the copied count 3, and the resize cuts the text back to
// those three characters.
std::u16string ControlText(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    std::u16string out = platform::FromWide(text);
    std::fill(text.begin(), text.end(), L'\0');  // it may be the password
    return out;
}

void SetControlText(HWND dialog, int id, const std::u16string& text) {
    std::wstring wide = platform::Wide(text);
    SetDlgItemTextW(dialog, id, wide.c_str());
    // The password passes through here too, so the temporary copy is overwritten once the control
    // has been given the text.
    std::fill(wide.begin(), wide.end(), L'\0');
}

}  // namespace

// Blocks until EndDialog and returns the number given there. If the dialog can't be created, the
// system's own failure value comes back instead.
INT_PTR CProxyDlg::DoModal() {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROXY_DIALOG), m_hOwner,
                           &CProxyDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CProxyDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The slot and m_hWnd are both set before OnInitDialog, which reaches every control
        // through m_hWnd.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        auto* self = reinterpret_cast<CProxyDlg*>(lParam);
        self->m_hWnd = window;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CProxyDlg*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the slot is still null; FALSE
    // leaves them to the default handling.
    if (self == nullptr || message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:  // "OK", or Enter in any field
            self->OnOkClicked();
            return TRUE;
        case IDCANCEL:  // "Cancel" or Esc: the document goes unsaved
            EndDialog(window, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CProxyDlg::OnInitDialog() {
    for (const char16_t* name : kProxyTypeNames) {
        // The converted name is a temporary that lives until the call returns, long enough for the
        // list to copy it.
        SendDlgItemMessageW(m_hWnd, IDC_PROXY_TYPE, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(platform::Wide(name).c_str()));
    }
    ProxyFields fields = m_form.Load();
    SendDlgItemMessageW(m_hWnd, IDC_PROXY_TYPE, CB_SETCURSEL, static_cast<WPARAM>(fields.typeIndex),
                        0);
    SetControlText(m_hWnd, IDC_PROXY_ADDRESS, fields.address);
    SetControlText(m_hWnd, IDC_PROXY_PORT, PortText(fields.port));
    SetControlText(m_hWnd, IDC_PROXY_USER, fields.user);
    SetControlText(m_hWnd, IDC_PROXY_PASSWORD, fields.password);
    WipeString(fields.password);
    return TRUE;  // the focus goes to the first tab stop, "OK"
}

void CProxyDlg::ShowProblem(const char16_t* text, int focusId) {
    // The cast works because wchar_t is a 16-bit UTF-16 unit on Windows.
    MessageBoxW(m_hWnd, reinterpret_cast<const wchar_t*>(text),
                platform::Wide(ApplicationName()).c_str(), MB_OK | MB_ICONEXCLAMATION);
    const HWND field = GetDlgItem(m_hWnd, focusId);
    SetFocus(field);
    // The range 0 to -1 selects the whole text, so typing replaces the rejected entry.
    SendMessageW(field, EM_SETSEL, 0, -1);
}

void CProxyDlg::OnOkClicked() {
    ProxyFields fields;
    fields.address = ControlText(m_hWnd, IDC_PROXY_ADDRESS);
    fields.user = ControlText(m_hWnd, IDC_PROXY_USER);
    fields.password = ControlText(m_hWnd, IDC_PROXY_PASSWORD);
    if (!ParsePortText(ControlText(m_hWnd, IDC_PROXY_PORT), &fields.port)) {
        // The password has already been read at this point, so this early way out needs its own
        // wipe.
        WipeString(fields.password);
        ShowProblem(kTextEnterInteger, IDC_PROXY_PORT);  // told once; the dialog stays open
        return;
    }
    const LRESULT index = SendDlgItemMessageW(m_hWnd, IDC_PROXY_TYPE, CB_GETCURSEL, 0, 0);
    // CB_ERR means that nothing is selected; it is taken as position 0, "None".
    fields.typeIndex = index == CB_ERR ? 0 : static_cast<int>(index);
    const ProxySaveResult saved = m_form.Save(fields);
    WipeString(fields.password);
    if (saved == ProxySaveResult::CantProtect) {
        ShowProblem(kTextCantProtectPassword, IDC_PROXY_PASSWORD);
        return;
    }
    EndDialog(m_hWnd, IDOK);
}

}  // namespace vl
