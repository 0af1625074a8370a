// The modal dialog "Proxy Setup": the proxy type, address, port, user name
// and password of Config\Proxy.ini beside the executable. It reads the file
// when it opens and writes all five values back on OK; Cancel leaves the file
// as it was. Window's thread only.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>

#include <string>

#include "ui/proxy_form.h"

namespace vl {

class CProxyDlg : public wxDialog {
  public:
    // The toolkit makes the parent the dialog's owner.
    explicit CProxyDlg(wxWindow* parent = nullptr);
    ~CProxyDlg() override;

    int DoModal() { return ShowModal(); }

    ProxyForm m_form;              // the document of Config\Proxy.ini and its path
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

}  // namespace vl
