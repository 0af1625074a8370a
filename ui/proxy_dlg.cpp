#include "ui/proxy_dlg.h"

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <climits>
#include <cstdint>
#include <iterator>

#include "platform/path.h"
#include "runtime/log.h"
#include "transfer/password_protection.h"
#include "transfer/proxy_settings.h"
#include "ui/dialog_template.h"
#include "ui/resource.h"
#include "ui/wx_text.h"

namespace vl {

namespace {

constexpr const char* kTypeNames[] = {"None", "HTTP", "SOCKS4", "SOCKS4a", "SOCKS5"};
static_assert(std::size(kTypeNames) == std::size(ProxyTypeByIndex));

wxTextCtrl* Edit(wxWindow* dialog, int id) {
    return dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
}

void ExchangeText(wxWindow* dialog, int id, std::u16string& field, bool save) {
    wxTextCtrl* edit = Edit(dialog, id);
    if (edit == nullptr) return;
    if (save) {
        field = FromWx(edit->GetValue());
    } else {
        edit->ChangeValue(ToWx(field));
    }
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

bool ParsePortText(const std::u16string& text, int* value) {
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsBlank(text[i])) ++i;
    while (end > i && IsBlank(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == end) return false;
    std::int64_t number = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        number = number * 10 + (text[i] - u'0');
        if (number > static_cast<std::int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) number = -number;
    if (number > INT_MAX || number < INT_MIN) return false;
    *value = static_cast<int>(number);
    return true;
}

CProxyDlg::CProxyDlg(wxWindow* parent) {
    // A caption and a modal frame, no system menu and so no close box.
    CreateFromTemplate(this, parent, kProxyDialogTemplate, wxCAPTION);
    if (auto* list = dynamic_cast<wxChoice*>(FindWindow(IDC_PROXY_TYPE))) {
        for (const char* name : kTypeNames) list->Append(name);
    }
}

CProxyDlg::~CProxyDlg() { WipeString(m_strPassword); }

bool CProxyDlg::DoDataExchange(bool saveAndValidate) {
    m_cbType = dynamic_cast<wxChoice*>(FindWindow(IDC_PROXY_TYPE));
    ExchangeText(this, IDC_PROXY_ADDRESS, m_strAddress, saveAndValidate);
    ExchangeText(this, IDC_PROXY_USER, m_strUser, saveAndValidate);
    ExchangeText(this, IDC_PROXY_PASSWORD, m_strPassword, saveAndValidate);
    wxTextCtrl* port = Edit(this, IDC_PROXY_PORT);
    if (port == nullptr) return true;
    if (!saveAndValidate) {
        port->ChangeValue(wxString::Format("%d", m_nPort));
        return true;
    }
    if (!ParsePortText(FromWx(port->GetValue()), &m_nPort)) {
        wxMessageBox("Enter an integer.", ToWx(ApplicationName()), wxOK | wxICON_EXCLAMATION, this);
        port->SetFocus();
        port->SelectAll();
        return false;
    }
    return true;
}

void CProxyDlg::OnInitDialog(wxInitDialogEvent&) {
    DoDataExchange(false);

    // The folder is made at every opening, even when the user then cancels.
    platform::CreateFolder(platform::ModuleFolder() + u"\\Config");
    m_szIniPath = ProxyIniPath();
    platform::PrepareIniDocument(m_ini);
    platform::LoadIniFile(m_ini, m_szIniPath);

    const long type = m_ini.GetLongValue(kProxySection, kProxyType, kNoProxy);
    m_nTypeIndex = 0;
    for (int i = 1; i < static_cast<int>(std::size(ProxyTypeByIndex)); ++i) {
        if (type == ProxyTypeByIndex[i]) m_nTypeIndex = i;
    }
    if (m_cbType != nullptr) m_cbType->SetSelection(m_nTypeIndex);

    m_strAddress = m_ini.GetValue(kProxySection, kProxyAddr, u"");
    m_nPort = static_cast<int>(m_ini.GetLongValue(kProxySection, kProxyPort, 8080));
    m_strUser = m_ini.GetValue(kProxySection, kProxyUser, u"");
    m_strPassword = UnprotectProxyPassword(m_ini.GetValue(kProxySection, kProxyPass, u""));
    DoDataExchange(false);

    if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetFocus();
}

void CProxyDlg::OnOkClicked(wxCommandEvent&) {
    if (!DoDataExchange(true)) return;  // told once; the dialog stays open
    int index = m_cbType != nullptr ? m_cbType->GetSelection() : 0;
    if (index < 0 || index >= static_cast<int>(std::size(ProxyTypeByIndex))) index = 0;
    m_ini.SetLongValue(kProxySection, kProxyType, ProxyTypeByIndex[index]);
    m_ini.SetValue(kProxySection, kProxyAddr, m_strAddress.c_str());
    m_ini.SetLongValue(kProxySection, kProxyPort, m_nPort);
    m_ini.SetValue(kProxySection, kProxyUser, m_strUser.c_str());
    const std::u16string stored = ProtectProxyPassword(m_strPassword);
    m_ini.SetValue(kProxySection, kProxyPass, stored.c_str());
    platform::SaveIniFile(m_ini, m_szIniPath);  // a failed save is not reported
    EndModal(wxID_OK);
}

// clang-format off
wxBEGIN_EVENT_TABLE(CProxyDlg, wxDialog)
    EVT_INIT_DIALOG(CProxyDlg::OnInitDialog)
    EVT_BUTTON(wxID_OK, CProxyDlg::OnOkClicked)
wxEND_EVENT_TABLE()

}  // namespace vl
// clang-format on
