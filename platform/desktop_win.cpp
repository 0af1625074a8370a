#include <windows.h>

#include "platform/desktop.h"

namespace platform {

// A process of an interactive session always has a desktop to draw on, and
// there is no connection to hold.
bool HoldDisplay() { return GetDesktopWindow() != nullptr; }

void ReleaseDisplay() {}

bool BringWindowToFront(std::uint32_t windowId) {
    // Window handles are 32-bit values shared between 32- and 64-bit processes.
    const auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(windowId));
    if (windowId == 0 || !IsWindow(window)) return false;
    SetForegroundWindow(window);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    return true;
}

}  // namespace platform
