// The entry point of the window's shared library (Linux): the executable
// loads the library only in window mode and calls this on its main thread.
#include "runtime/revision.h"
#include "ui/main_window.h"

// Named as VL_WINDOW_ENTRY spells it.
#define VL_ENTRY_NAME_(r) VlRunMainWindowR##r
#define VL_ENTRY_NAME(r) VL_ENTRY_NAME_(r)

extern "C" __attribute__((visibility("default"))) bool VL_ENTRY_NAME(VL_REVISION)(
    const vl::MainWindowLink* link) {
    return vl::RunMainWindow(*link);
}
