#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command_line.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"

extern char** environ;

namespace platform {

namespace {

std::u16string g_tail;

bool Spawn(const std::vector<std::u16string>& args, bool newSession, ProcessId* pid) {
    if (args.empty() || args[0].empty()) return false;
    std::vector<std::string> native;
    native.reserve(args.size());
    native.push_back(NativePath(args[0]));
    for (size_t i = 1; i < args.size(); ++i) native.push_back(ToUtf8(args[i]));
    std::vector<char*> argv;
    for (auto& a : native) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Our own descriptors are close-on-exec, but libraries may not be so careful.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    pid_t child = 0;
    const int rc = posix_spawn(&child, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    if (pid != nullptr) *pid = child;
    return true;
}

}  // namespace

void CaptureCommandLine(int argc, char** argv) {
    g_tail.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) g_tail += u' ';
        g_tail += QuoteArgument(FromUtf8(argv[i]));
    }
}

std::u16string CommandLine() {
    std::u16string line = QuotePathSpaces(ModulePath());
    if (!g_tail.empty()) {
        line += u' ';
        line += g_tail;
    }
    return line;
}

std::u16string CommandLineTail() { return g_tail; }

bool StartProcess(std::u16string_view program, const std::vector<std::u16string>& arguments,
                  ProcessId* pid) {
    std::vector<std::u16string> args{std::u16string(program)};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return Spawn(args, false, pid);
}

ProcessEnd WaitForProcessEnd(ProcessId pid) {
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return {};
    if (WIFEXITED(status)) return {ProcessEnd::Kind::Exited, WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) return {ProcessEnd::Kind::Signaled, WTERMSIG(status)};
    return {};
}

int WaitForProcess(ProcessId pid) {
    const ProcessEnd end = WaitForProcessEnd(pid);
    switch (end.kind) {
        case ProcessEnd::Kind::Exited:
            return end.code;
        case ProcessEnd::Kind::Signaled:
            return 128 + end.code;
        case ProcessEnd::Kind::WaitFailed:
            break;
    }
    return -1;
}

void RequestProcessStop(ProcessId pid) {
    if (pid > 0) kill(pid, SIGTERM);
}

bool ShellOpen(std::u16string_view file) {
    if (file.empty()) return false;
    std::u16string path(file);
    // A bare name would make exec search PATH; the file is meant in the working directory.
    if (path.find_first_of(u"/\\") == std::u16string::npos) path = u"./" + path;
    ProcessId pid = 0;
    return Spawn({path}, true, &pid);
}

}  // namespace platform
