// Window mode on Windows: the common controls, the text progress bar's
// window class, then the main window as a modal dialog. Main thread only.
#include <windows.h>
#include <commctrl.h>

#include "runtime/log.h"
#include "ui/main_window.h"
#include "ui/text_progress_win.h"
#include "ui/updater_dlg_win.h"

namespace vl {

bool RunMainWindow(const MainWindowLink& link) {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    if (!RegisterTextProgressClass()) {
        WriteLog(u"Can't register the progress bar's window class");
        return false;
    }
    CUpdaterDlg dialog(link);
    if (dialog.DoModal() == -1) {
        WriteLog(u"Can't create the main window");
        return false;
    }
    return true;
}

}  // namespace vl
