/*
 * Connects the wx controls of the proxy dialog to the shared ProxyForm. The constructor builds the
 * controls and fills the type list, OnInitDialog loads the document into the fields and shows
 * them, and OnOkClicked reads them back and saves. Text and port pass through DoDataExchange in
 * both directions, while the list position is set and read directly through m_cbType. Load has to
 * run before Save, because both work on the document held in m_form.
 */
#include "ui/proxy_dlg.h"

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "runtime/log.h"
#include "transfer/password_protection.h"
#include "ui/dialog_template.h"
#include "ui/resource.h"
#include "ui/wx_text.h"

namespace vl {

namespace {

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

}  // namespace

CProxyDlg::CProxyDlg(wxWindow* parent) {
    // A caption and a modal frame, no system menu and so no close box.
    CreateFromTemplate(this, parent, kProxyDialogTemplate, wxCAPTION);
    if (auto* list = dynamic_cast<wxChoice*>(FindWindow(IDC_PROXY_TYPE))) {
        for (const char16_t* name : kProxyTypeNames) list->Append(ToWx(name));
    }
}

CProxyDlg::~CProxyDlg() { WipeString(m_strPassword); }

// Looks the list up again on each call, which is how m_cbType gets its value. When reading back,
// the three texts are stored before the port is checked, so after a false return they are already
// new while m_nPort keeps its old number.
bool CProxyDlg::DoDataExchange(bool saveAndValidate) {
    m_cbType = dynamic_cast<wxChoice*>(FindWindow(IDC_PROXY_TYPE));
    ExchangeText(this, IDC_PROXY_ADDRESS, m_strAddress, saveAndValidate);
    ExchangeText(this, IDC_PROXY_USER, m_strUser, saveAndValidate);
    ExchangeText(this, IDC_PROXY_PASSWORD, m_strPassword, saveAndValidate);
    wxTextCtrl* port = Edit(this, IDC_PROXY_PORT);
    if (port == nullptr) return true;
    if (!saveAndValidate) {
        port->ChangeValue(ToWx(PortText(m_nPort)));
        return true;
    }
    if (!ParsePortText(FromWx(port->GetValue()), &m_nPort)) {
        wxMessageBox(ToWx(kTextEnterInteger), ToWx(ApplicationName()), wxOK | wxICON_EXCLAMATION,
                     this);
        port->SetFocus();
        port->SelectAll();
        return false;
    }
    return true;
}

void CProxyDlg::OnInitDialog(wxInitDialogEvent&) {
    // This first pass is needed for m_cbType, which is null until an exchange has run;
    // SetSelection below would otherwise be skipped.
    DoDataExchange(false);
    ProxyFields fields = m_form.Load();
    m_nTypeIndex = fields.typeIndex;
    if (m_cbType != nullptr) m_cbType->SetSelection(m_nTypeIndex);
    m_strAddress = std::move(fields.address);
    m_nPort = fields.port;
    m_strUser = std::move(fields.user);
    m_strPassword = std::move(fields.password);
    WipeString(fields.password);
    DoDataExchange(false);

    if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetFocus();
}

void CProxyDlg::OnOkClicked(wxCommandEvent&) {
    if (!DoDataExchange(true)) return;  // told once; the dialog stays open
    // With nothing selected GetSelection gives wxNOT_FOUND (-1), which Save stores as position 0,
    // "None".
    ProxyFields fields{m_cbType != nullptr ? m_cbType->GetSelection() : 0, m_strAddress, m_nPort,
                       m_strUser, m_strPassword};
    const ProxySaveResult saved = m_form.Save(fields);
    // Wiped before the result is looked at, so the copy is dealt with on both outcomes.
    WipeString(fields.password);
    if (saved == ProxySaveResult::CantProtect) {
        wxMessageBox(ToWx(kTextCantProtectPassword), ToWx(ApplicationName()),
                     wxOK | wxICON_EXCLAMATION, this);
        if (wxWindow* field = FindWindow(IDC_PROXY_PASSWORD)) field->SetFocus();
        return;
    }
    EndModal(wxID_OK);
}

// clang-format off
wxBEGIN_EVENT_TABLE(CProxyDlg, wxDialog)
    EVT_INIT_DIALOG(CProxyDlg::OnInitDialog)
    EVT_BUTTON(wxID_OK, CProxyDlg::OnOkClicked)
wxEND_EVENT_TABLE()

}  // namespace vl
// clang-format on
