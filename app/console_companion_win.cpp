// Updater.com: the console program beside Updater.exe. A shell that is given
// "Updater" picks the .com first and waits for a console program, which it
// does not do for the window program; this runs Updater.exe from its own
// folder with the same arguments on the same console and streams, and ends
// with its exit code.
#include <windows.h>

#include <string>

namespace {

// The child shares the console and gets Ctrl-C and Ctrl-Break itself; this
// process must outlive it to hand on its exit code.
BOOL WINAPI KeepWaiting(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// What follows the program name, by CommandLineToArgvW's rule for the first
// token (up to the closing quote, or the first blank, no escapes), so that
// Updater.exe splits the rest exactly as this program would.
const wchar_t* ArgumentsOf(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

// Beside this program, never found through the search path: a folder on it
// could hold another Updater.exe.
std::wstring UpdaterBesideMe() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + L"Updater.exe";
}

// Inheritable copies of the standard handles, so that what the caller
// redirected stays redirected; empty ones stay empty.
HANDLE Inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

void Say(const wchar_t* text) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
        return;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
    WriteFile(err, utf8.data(), static_cast<DWORD>(bytes - 1), &written, nullptr);
}

}  // namespace

int wmain() {
    const std::wstring updater = UpdaterBesideMe();
    std::wstring line = L"\"" + updater + L"\"";
    const wchar_t* arguments = ArgumentsOf(GetCommandLineW());
    if (*arguments != L'\0') line += std::wstring(L" ") + arguments;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    SetConsoleCtrlHandler(KeepWaiting, TRUE);
    PROCESS_INFORMATION child{};
    if (updater.empty() || !CreateProcessW(updater.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                           nullptr, nullptr, &startup, &child)) {
        Say((L"Updater.com: can't start " + updater + L"\r\n").c_str());
        return 1;
    }
    CloseHandle(child.hThread);
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (h != nullptr) CloseHandle(h);
    }
    DWORD code = 1;
    if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.hProcess, &code)) {
        code = 1;
    }
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}
