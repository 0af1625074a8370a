// Stands in for Updater.exe beside Updater.com: prints its own path, the
// program that started it, and its arguments as CommandLineToArgvW splits
// them, one a line in UTF-8, and ends with the code that an argument
// "--exit=N" asks for.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// The file name of the process that started this one; empty when gone.
std::string ParentName() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent == 0;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    std::string name;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && parent != 0;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == parent) name = Utf8(entry.szExeFile);
    }
    CloseHandle(snapshot);
    return name;
}

}  // namespace

int wmain() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string out = "self " + Utf8(self) + "\nparent " + ParentName() + "\n";
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    int code = 0;
    for (int i = 1; i < count; ++i) {
        out += "arg " + Utf8(args[i]) + "\n";
        if (wcsncmp(args[i], L"--exit=", 7) == 0) code = _wtoi(args[i] + 7);
    }
    LocalFree(args);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return code;
}
