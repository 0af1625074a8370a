// The Windows build has no window yet: window mode ends with a clear message
// on the caller's console (when there is one) and in the log.
#include <cstdio>

#include "platform/console.h"
#include "runtime/log.h"
#include "ui/main_window.h"

namespace vl {

bool RunMainWindow(const MainWindowLink&) {
    platform::AttachCallerConsole();
    std::fputs("Updater.exe: this build has no window yet. Use --unattended to update "
               "without a window, or --check to check only.\n",
               stderr);
    WriteLog(u"This build has no window yet");
    return false;
}

}  // namespace vl
