#include <windows.h>

#include <cstdio>
#include <mutex>

#include "platform/console.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::function<void()> g_onStop;

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool HasHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_onStop) return FALSE;
    g_onStop();
    return TRUE;
}

}  // namespace

bool StdoutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool StdoutTakesControls() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode) == 0) return false;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    // Older consoles refuse the mode: their line is then plain lines.
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

bool AttachCallerConsole() {
    // Streams the caller redirected (a pipe, a file) keep going there.
    const bool out = HasHandle(STD_OUTPUT_HANDLE);
    const bool err = HasHandle(STD_ERROR_HANDLE);
    const bool in = HasHandle(STD_INPUT_HANDLE);
    if (out && err) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
    if (!in) std::freopen("CONIN$", "r", stdin);
    return true;
}

bool StartStopSignalWatcher(std::function<void()> onStop) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_onStop = std::move(onStop);
    }
    return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

void StopSignalWatcher() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    // A handler already running finishes before the stop action goes.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_onStop = nullptr;
}

}  // namespace platform
