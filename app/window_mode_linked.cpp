#include "app/window_mode.h"

namespace vl {

// The window is part of the executable: its toolkit is the system's own.
WindowModeResult RunWindowMode(const MainWindowLink& link) {
    return RunMainWindow(link) ? WindowModeResult::Shown : WindowModeResult::NoWindowSystem;
}

}  // namespace vl
