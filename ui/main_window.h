// Window mode: the updater's one window, run modally on the main thread.
#pragma once

#include <cstdint>

namespace vl {

// What the window shares with the application object.
struct MainWindowLink {
    // The instance record's window slot, or null: the window publishes its
    // X11 window id there so that a second start can bring it forward.
    std::uint32_t* instanceRecord;
    // --auto: the window starts an update by itself.
    bool autoMode;
    // Set by "Start Vellacor": the shut-down starts the main application.
    bool* startMainApp;
};

// Starts the window system, shows the main window until it ends (whatever
// ends it, the engine's threads have ended by then), and stops the window
// system. False when the window system could not start.
bool RunMainWindow(const MainWindowLink& link);

}  // namespace vl
