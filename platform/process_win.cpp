#include <windows.h>
#include <shellapi.h>

#include <map>
#include <mutex>

#include "platform/command_line.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

std::u16string g_commandLine;
std::u16string g_tail;

// The processes started here that somebody may still wait for.
std::mutex g_mutex;
std::map<ProcessId, HANDLE> g_started;

// The tail: what follows the program name (quoted or not) and the blanks after it.
std::u16string TailOf(std::u16string_view line) {
    size_t i = 0;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        if (line[i] == u'"') {
            quoted = !quoted;
        } else if (!quoted && (line[i] == u' ' || line[i] == u'\t')) {
            break;
        }
    }
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    return std::u16string(line.substr(i));
}

}  // namespace

void CaptureCommandLine(int, char**) {
    // The command line as the caller wrote it, not as the run-time split it.
    const wchar_t* line = GetCommandLineW();
    g_commandLine = line != nullptr ? FromWide(line) : std::u16string();
    g_tail = TailOf(g_commandLine);
}

std::u16string CommandLine() { return g_commandLine; }

std::u16string CommandLineTail() { return g_tail; }

bool StartProcess(std::u16string_view program, const std::vector<std::u16string>& arguments,
                  ProcessId* pid) {
    if (program.empty()) return false;
    // The program name by the rules for the first token: quoted, never escaped
    // (a path holds no quote); every argument so that CommandLineToArgvW gives
    // it back exactly.
    std::u16string commandLine = u"\"" + std::u16string(program) + u"\"";
    for (const std::u16string& argument : arguments) commandLine += u" " + QuoteArgument(argument);
    std::wstring line = Wide(commandLine);  // CreateProcessW may write into it
    const std::wstring application = WidePath(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    const auto id = static_cast<ProcessId>(info.dwProcessId);
    if (pid != nullptr) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_started[id] = info.hProcess;
        *pid = id;
    } else {
        CloseHandle(info.hProcess);
    }
    return true;
}

ProcessEnd WaitForProcessEnd(ProcessId pid) {
    HANDLE process = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_started.find(pid);
        if (it == g_started.end()) return {};
        process = it->second;
        g_started.erase(it);
    }
    DWORD code = 0;
    const bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (!ok) return {};
    return {ProcessEnd::Kind::Exited, static_cast<int>(code)};
}

int WaitForProcess(ProcessId pid) {
    const ProcessEnd end = WaitForProcessEnd(pid);
    return end.kind == ProcessEnd::Kind::Exited ? end.code : -1;
}

// A successor shares this process's console and receives the same Ctrl-C or
// Ctrl-Break itself; there is no signal to pass on.
void RequestProcessStop(ProcessId) {}

bool ShellOpen(std::u16string_view file) {
    if (file.empty()) return false;
    const HINSTANCE rc =
        ShellExecuteW(nullptr, L"open", WidePath(file).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(rc) > 32;
}

}  // namespace platform
