/*
 * Runs the dialog modally between starting and stopping the window system, and destroys it before
 * the stop.
 */
#include "ui/main_window.h"

#include "ui/updater_dlg.h"
#include "ui/window_system.h"

namespace vl {

bool RunMainWindow(const MainWindowLink& link) {
    if (!StartWindowSystem()) return false;
    {
        CUpdaterDlg dialog(link);
        dialog.DoModal();
    }
    StopWindowSystem();
    return true;
}

}  // namespace vl
