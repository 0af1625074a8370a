#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/text.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::function<void()> g_onStop;

// The stream's own handle: after AttachCallerConsole reopened it on the
// console, the process's standard handle may still be empty.
HANDLE StreamHandle(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool HasHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A console shows bytes in its code page (rarely UTF-8): it gets the text
// as wide characters. Redirected output stays UTF-8, whatever the reader.
void Write(std::FILE* stream, std::string_view utf8) {
    const HANDLE handle = StreamHandle(stream);
    if (!IsConsole(handle)) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    // What the stream still holds goes first.
    std::fflush(stream);
    const std::wstring wide = Wide(FromUtf8(utf8));
    for (size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
        if (WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) == 0 ||
            written == 0) {
            return;
        }
        done += written;
    }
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

bool StdoutIsTerminal() { return IsConsole(StreamHandle(stdout)); }

bool StderrIsTerminal() { return IsConsole(StreamHandle(stderr)); }

LiveLine StdoutLiveLine() {
    const HANDLE out = StreamHandle(stdout);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode) == 0) return LiveLine::None;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return LiveLine::Controls;
    // Consoles before Windows 10 refuse the mode; any console still goes
    // back to the line's start on a carriage return.
    if (SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return LiveLine::Controls;
    }
    return LiveLine::Padding;
}

void WriteOut(std::string_view utf8) { Write(stdout, utf8); }

void WriteErr(std::string_view utf8) { Write(stderr, utf8); }

const char* StopRequestKeys() { return "Ctrl-C or Ctrl-Break"; }

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(StreamHandle(stdout), &info) == 0) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

bool AttachCallerConsole() {
    // Streams the caller redirected (a pipe, a file) keep going there.
    const HANDLE handles[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE)};
    const bool in = HasHandle(STD_INPUT_HANDLE);
    const bool out = HasHandle(STD_OUTPUT_HANDLE);
    const bool err = HasHandle(STD_ERROR_HANDLE);
    // Joined even when every stream was handed over (Updater.com hands on
    // its own): only a process on the console gets its Ctrl-C and Ctrl-Break.
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (in) SetStdHandle(STD_INPUT_HANDLE, handles[0]);
    if (out) SetStdHandle(STD_OUTPUT_HANDLE, handles[1]);
    if (err) SetStdHandle(STD_ERROR_HANDLE, handles[2]);
    if (out && err) return true;
    if (!attached) return false;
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
