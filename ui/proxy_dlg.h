// The modal dialog "Proxy Setup": the proxy type, address, port, user name
// and password of Config\Proxy.ini beside the executable. It reads the file
// when it opens and writes all five values back on OK; Cancel leaves the file
// as it was. Window's thread only.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>

#include <string>

#include "platform/ini_document.h"

namespace vl {

class CProxyDlg : public wxDialog {
  public:
    // The toolkit makes the parent the dialog's owner.
    explicit CProxyDlg(wxWindow* parent = nullptr);
    ~CProxyDlg() override;

    int DoModal() { return ShowModal(); }

    platform::IniDocument m_ini;
    std::u16string m_szIniPath;
    wxChoice* m_cbType = nullptr;  // control 1008
    std::u16string m_strAddress;   // control 1009
    std::u16string m_strUser;      // control 1012
    std::u16string m_strPassword;  // control 1013
    int m_nTypeIndex = 0;
    int m_nPort = 0;  // control 1010

  protected:
    // Fields to controls, or controls to fields when saveAndValidate; false
    // when a field does not hold what it must (the user has been told).
    bool DoDataExchange(bool saveAndValidate);
    bool TransferDataToWindow() override { return DoDataExchange(false); }
    bool TransferDataFromWindow() override { return DoDataExchange(true); }

    void OnInitDialog(wxInitDialogEvent& event);
    void OnOkClicked(wxCommandEvent& event);

  private:
    wxDECLARE_EVENT_TABLE();
};

// The port field's rule: a whole number that fits 32 bits, with optional
// blanks around it and an optional sign. False for anything else, empty
// text included.
bool ParsePortText(const std::u16string& text, int* value);

}  // namespace vl
