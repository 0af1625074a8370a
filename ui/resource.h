// The numbers of the dialog templates, their controls and the icon. Controls
// use them as their window ids, so event tables bind commands by number. OK
// and Cancel are the toolkit's own wxID_OK and wxID_CANCEL.
#pragma once

namespace vl {

constexpr int IDR_MAINFRAME = 128;  // the program's icon
constexpr int IDD_UPDATER_DIALOG = 102;
constexpr int IDD_PROXY_DIALOG = 129;

// Main window.
constexpr int IDC_PROGRESS_TOTAL = 1000;
constexpr int IDC_PROGRESS_FILE = 1001;
constexpr int IDC_UPDATE = 1002;
constexpr int IDC_STATUS = 1003;
constexpr int IDC_ABORT = 1004;
constexpr int IDC_VERIFY = 1006;
constexpr int IDC_START = 1007;
constexpr int IDC_SETUP_PROXY = 1009;

// Proxy dialog.
constexpr int IDC_PROXY_TYPE = 1008;
constexpr int IDC_PROXY_ADDRESS = 1009;
constexpr int IDC_PROXY_PORT = 1010;
constexpr int IDC_PROXY_USER = 1012;
constexpr int IDC_PROXY_PASSWORD = 1013;

}  // namespace vl
