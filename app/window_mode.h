// Window mode from the application object's side. The window and its toolkit
// live in a shared library beside the executable, loaded only here, so that
// --check, --unattended and --help never map the toolkit's libraries.
// Main thread only.
#pragma once

#include "ui/main_window.h"

namespace vl {

enum class WindowModeResult {
    Shown,            // the window ran and has ended
    NoWindowSystem,   // the toolkit could not start
    NoWindowLibrary,  // the window's library is missing or of another build
};

WindowModeResult RunWindowMode(const MainWindowLink& link);

}  // namespace vl
