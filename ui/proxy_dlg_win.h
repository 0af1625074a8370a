// The proxy dialog of the Windows build: "Proxy Setup" made from template
// 129, run modally over the main window, applying the shared proxy rules
// (ui/proxy_form.h). Window's thread only.
#pragma once

#include <windows.h>

#include "ui/proxy_form.h"

namespace vl {

class CProxyDlg {
  public:
    // The owner is the main window.
    explicit CProxyDlg(HWND owner) : m_hOwner(owner) {}

    // DialogBoxParamW with template 129; IDOK after a save, else IDCANCEL.
    INT_PTR DoModal();

    ProxyForm m_form;  // the document of Config\Proxy.ini and its path

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnOkClicked();
    void ShowProblem(const char16_t* text, int focusId);

    HWND m_hOwner;
    HWND m_hWnd = nullptr;
};

}  // namespace vl
