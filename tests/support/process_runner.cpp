/*
 * Starts programs for the tests, either run to their end with output captured through pipes, or
 * left in the background with output going to files. Both ways first turn the options into a
 * ChildPlan, then open stdin, then call ForkChild, which returns a pid only after exec has
 * succeeded. A setup failure in the child travels back over a close-on-exec pipe as a stage and an
 * errno. The child leads its own process group, so signals go to the negative pid and reach its
 * helpers too. A pid may be signalled only until it is reaped, and in SpawnedProcess a set
 * exitCode_ marks that point.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "temp_dir.h"

// POSIX leaves it to the program to declare this; the headers need not.
extern char** environ;

namespace vltest {

namespace {

// Everything the child needs, built before fork so that the child only makes
// async-signal-safe calls (the parent may have other threads).
struct ChildPlan {
    // Already resolved against PATH, because execve does no search of its own.
    std::string exe;
    std::vector<std::string> argvStore;
    // Points into argvStore and ends with a null pointer, as execve requires; envp does the same
    // with envStore. A moved plan keeps these pointers valid, while a copied plan would still
    // point into the source's strings.
    std::vector<char*> argv;
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    bool dropUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string cwd;
    // Non-empty means the plan is incomplete and must not be forked.
    std::string error;
};

// Sent through the error pipe as a plain int, so StageName can name the call that failed.
enum ChildStage : int {
    kStageDup = 1,
    kStageGroups,
    kStageGid,
    kStageUid,
    kStageChdir,
    kStageExec
};

const char* StageName(int stage) {
    switch (stage) {
        case kStageDup:
            return "dup2";
        case kStageGroups:
            return "setgroups";
        case kStageGid:
            return "setgid";
        case kStageUid:
            return "setuid";
        case kStageChdir:
            return "chdir";
        case kStageExec:
            return "exec";
        default:
            return "child setup";
    }
}

// The regular-file test matters because directories usually carry the execute bit as well and
// would pass access() alone.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Searches the PATH of the child's environment, not the caller's, so an override in
// RunOptions::env also decides which program is found. A name with a slash is returned unchecked;
// if it does not exist, that shows up later as an exec failure. An empty result means nothing was
// found.
std::string FindExecutable(const std::string& name, const std::map<std::string, std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string searchPath = "/usr/local/bin:/usr/bin:/bin";
    auto it = env.find("PATH");
    if (it != env.end()) {
        searchPath = it->second;
    }
    size_t start = 0;
    // With <= a trailing empty entry is still visited: for "/bin:" the size is 5, the second round
    // starts at 5, and the empty entry stands for the current folder.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string dir = searchPath.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// Does all the work that allocates or takes locks, such as building strings and looking up the
// user, while still in the parent. Errors found here are reported without any fork.
ChildPlan MakePlan(const RunOptions& options) {
    ChildPlan plan;
    if (options.argv.empty()) {
        plan.error = "no program given";
        return plan;
    }
    std::map<std::string, std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Removal comes before setting, so a name given in both unsetEnv and env ends up set.
    for (const auto& name : options.unsetEnv) env.erase(name);
    for (const auto& [name, value] : options.env) env[name] = value;

    plan.exe = FindExecutable(options.argv[0], env);
    if (plan.exe.empty()) {
        plan.error = options.argv[0] + ": not found in PATH";
        return plan;
    }
    plan.argvStore = options.argv;
    // Pointers are taken only once the store has its final size; growing the vector could move
    // short strings and leave the earlier pointers dangling. The environment below is built in two
    // loops for the same reason.
    for (auto& a : plan.argvStore) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (const auto& [name, value] : env) plan.envStore.push_back(name + "=" + value);
    for (auto& e : plan.envStore) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    plan.cwd = options.workingDirectory;

    if (!options.runAsUser.empty()) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        // getpwnam_r returns 0 with a null result when the name does not exist, so both the return
        // value and the pointer have to be checked.
        if (::getpwnam_r(options.runAsUser.c_str(), &pw, buf.data(), buf.size(), &found) != 0 ||
            found == nullptr) {
            plan.error = "unknown user " + options.runAsUser;
            return plan;
        }
        plan.dropUser = true;
        plan.uid = pw.pw_uid;
        plan.gid = pw.pw_gid;
    }
    return plan;
}

// Reports the failed stage and errno to the waiting parent. It ends with _exit, so the exit
// handlers and stdio buffers copied from the parent are not run or flushed a second time.
[[noreturn]] void ChildFail(int errPipe, int stage) {
    // errno is read before write() can change it. A message this small goes into a pipe whole or
    // not at all, so the parent never sees half of it.
    int msg[2] = {stage, errno};
    ssize_t ignored = ::write(errPipe, msg, sizeof msg);
    (void)ignored;
    ::_exit(127);
}

// Runs between fork and exec and may use only async-signal-safe calls: no allocation, no locks, no
// exceptions. Every way out is either a successful exec or ChildFail.
[[noreturn]] void ChildMain(const ChildPlan& plan, int inFd, int outFd, int errFd, int errPipe) {
    ::setpgid(0, 0);
    // A blocked signal mask and ignored signals both survive exec. Without this reset, a test
    // program that ignores SIGTERM would hand that on to its children.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // The call fails for SIGKILL and SIGSTOP, which cannot be changed; the result is ignored for
    // that reason.
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);

    // Move the three descriptors out of the way first: any of them may itself
    // be 0, 1 or 2 when the caller runs without standard streams.
    const int src[3] = {inFd, outFd, errFd};
    int high[3];
    for (int i = 0; i < 3; ++i) {
        // Copies at 10 or above cannot be overwritten by the dup2 calls below. They close at exec,
        // whereas dup2 clears that flag on its target, so of these only 0, 1 and 2 reach the
        // program.
        high[i] = ::fcntl(src[i], F_DUPFD_CLOEXEC, 10);
        if (high[i] < 0) ChildFail(errPipe, kStageDup);
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(high[i], i) < 0) ChildFail(errPipe, kStageDup);
    }
    // The order is fixed: once setuid has given up root, the process may no longer change its
    // groups or gid. chdir follows, so access to the folder is checked with the new user's rights.
    if (plan.dropUser) {
        if (::setgroups(1, &plan.gid) != 0) ChildFail(errPipe, kStageGroups);
        if (::setgid(plan.gid) != 0) ChildFail(errPipe, kStageGid);
        if (::setuid(plan.uid) != 0) ChildFail(errPipe, kStageUid);
    }
    if (!plan.cwd.empty() && ::chdir(plan.cwd.c_str()) != 0) ChildFail(errPipe, kStageChdir);
    ::execve(plan.exe.c_str(), plan.argv.data(), plan.envp.data());
    // Reached only when execve has failed, since it does not return on success.
    ChildFail(errPipe, kStageExec);
}

// Follows the shell's convention: exit 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Forks and execs; returns the pid, or -1 with `error` set (the child is then reaped).
pid_t ForkChild(const ChildPlan& plan, int inFd, int outFd, int errFd, std::string& error) {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(errPipe[0]);
        ChildMain(plan, inFd, outFd, errFd, errPipe[1]);
    }
    ::close(errPipe[1]);
    ::setpgid(pid, pid);  // also here, so the group exists before we might signal it
    // This read blocks until the child either reports a failure or reaches exec, which closes the
    // last write end and gives n == 0. The parent's own write end must be closed before it, or the
    // end of the pipe would never come.
    int msg[2] = {0, 0};
    ssize_t n;
    do {
        n = ::read(errPipe[0], msg, sizeof msg);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);
    if (n == static_cast<ssize_t>(sizeof msg)) {
        error = std::string(StageName(msg[0])) + " " + plan.exe + ": " + std::strerror(msg[1]);
        int status = 0;
        // The failed child is reaped here because the caller gets -1 and has no pid to wait for.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;  // the close-on-exec pipe closed: exec succeeded
}

// stdin as an unlinked temporary file (or /dev/null), so that the text never
// blocks a writer however large it is.
int OpenStdin(const std::optional<std::string>& text, std::string& error) {
    if (!text) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) error = std::string("/dev/null: ") + std::strerror(errno);
        return fd;
    }
    const char* tmp = ::getenv("TMPDIR");
    std::string templ =
        std::string((tmp != nullptr && *tmp != '\0') ? tmp : "/tmp") + "/vltest-stdin-XXXXXX";
    // mkostemp writes the final name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "mkostemp " + templ + ": " + std::strerror(errno);
        return -1;
    }
    ::unlink(name.data());
    // write() may accept only part of the data, so the loop continues from the count already done.
    size_t done = 0;
    while (done < text->size()) {
        ssize_t n = ::write(fd, text->data() + done, text->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("writing stdin file: ") + std::strerror(errno);
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    // The child's copy shares this file offset; without the rewind it would start at the end and
    // read nothing.
    return fd;
}

// Reads what is available; false once the pipe is at its end.
bool DrainPipe(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace

// Waits for the process itself, not for its pipes to close, while emptying both pipes so that a
// full one cannot block the child. Failures before exec come back as exit code 127 with startError
// set.
RunResult Run(const RunOptions& options) {
    RunResult result;
    ChildPlan plan = MakePlan(options);
    auto fail = [&result](const std::string& why) {
        result.exitCode = 127;
        result.startError = why;
        return result;
    };
    if (!plan.error.empty()) return fail(plan.error);

    std::string error;
    int inFd = OpenStdin(options.stdinText, error);
    if (inFd < 0) return fail(error);
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inFd);
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(inFd);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    // The parent's write ends are closed right after this on success and failure alike; while they
    // stayed open, the pipes could never report their end.
    pid_t pid = ForkChild(plan, inFd, outPipe[1], errPipe[1], error);
    ::close(inFd);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return fail(error);
    }
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

    // The clock starts after exec has succeeded, so setup time does not count against the timeout.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool outOpen = true;
    bool errOpen = true;
    int status = 0;
    for (;;) {
        // Checked before the deadline, so a child that has already ended is not reported as timed
        // out.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.timedOut = true;
            break;
        }
        // Short ticks: a grandchild may hold the pipes open after the child ends.
        pollfd fds[2];
        // Once both pipes are closed, poll gets no descriptors and serves as a 10 ms sleep between
        // the waitpid checks.
        nfds_t count = 0;
        if (outOpen) fds[count++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[count++] = {errPipe[0], POLLIN, 0};
        ::poll(count > 0 ? fds : nullptr, count, count > 0 ? 50 : 10);
        // The poll result is not needed: the pipes are non-blocking, so draining an idle one
        // returns at once and keeps it marked open.
        if (outOpen) outOpen = DrainPipe(outPipe[0], result.stdoutText);
        if (errOpen) errOpen = DrainPipe(errPipe[0], result.stderrText);
    }
    // The child has ended: what it wrote is all in the pipes by now.
    if (outOpen) DrainPipe(outPipe[0], result.stdoutText);
    if (errOpen) DrainPipe(errPipe[0], result.stderrText);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    result.exitCode = DecodeStatus(status);
    return result;
}

SpawnedProcess::SpawnedProcess() = default;

// The source gives up its pid, otherwise its destructor would kill the process that now belongs to
// this object.
SpawnedProcess::SpawnedProcess(SpawnedProcess&& other) noexcept
    : pid_(other.pid_),
      exitCode_(other.exitCode_),
      startError_(std::move(other.startError_)),
      outputDir_(std::move(other.outputDir_)),
      stdoutPath_(std::move(other.stdoutPath_)),
      stderrPath_(std::move(other.stderrPath_)) {
    other.pid_ = -1;
}

SpawnedProcess& SpawnedProcess::operator=(SpawnedProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is killed and reaped first, since its pid is about to be
        // overwritten.
        Release();
        pid_ = other.pid_;
        exitCode_ = other.exitCode_;
        startError_ = std::move(other.startError_);
        outputDir_ = std::move(other.outputDir_);
        stdoutPath_ = std::move(other.stdoutPath_);
        stderrPath_ = std::move(other.stderrPath_);
        other.pid_ = -1;
    }
    return *this;
}

SpawnedProcess::~SpawnedProcess() { Release(); }

// Blocks until the killed leader is reaped, so no zombie stays behind. A process that was already
// reaped gets no signal, as its pid may have been given to another one.
void SpawnedProcess::Release() noexcept {
    if (pid_ > 0 && !exitCode_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitCode_ = DecodeStatus(status);
    }
    pid_ = -1;
}

bool SpawnedProcess::Kill(int signal) {
    if (pid_ <= 0 || exitCode_) return false;
    return ::kill(-pid_, signal) == 0;
}

// Polls, as waitpid has no timeout of its own. Later calls return the stored code, which is 127
// when the start failed; an empty result leaves the process running and the object usable.
std::optional<int> SpawnedProcess::Wait(std::chrono::milliseconds timeout) {
    if (exitCode_ || pid_ <= 0) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exitCode_ = DecodeStatus(status);
            return exitCode_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        // The pauses go 1, 2, 4, 8, 16, then 20 ms: quick for short programs and cheap for long
        // ones.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// With WNOHANG and no ended child, waitid succeeds and leaves si_pid at 0, which here means still
// running.
bool SpawnedProcess::Running() {
    if (exitCode_ || pid_ <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves the process a zombie, which keeps its group id from being reused.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

// Returns -1 when there is no process, including after a failed start, and the stored code when it
// was reaped before.
int SpawnedProcess::Stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (exitCode_) return *exitCode_;
    ::kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Polls with Running() rather than Wait(), because Wait() would reap the leader and free its
    // pid before the final group signal.
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The leader is unreaped here, so the group id still names our group only:
    // this takes down helpers it left behind.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = DecodeStatus(status);
    return *exitCode_;
}

// Reads the file anew at each call, so it also shows the output so far of a running process. The
// path is empty if the start failed before the files were made.
std::string SpawnedProcess::Stdout() const {
    return stdoutPath_.empty() ? std::string() : ReadFileBytes(stdoutPath_);
}

std::string SpawnedProcess::Stderr() const {
    return stderrPath_.empty() ? std::string() : ReadFileBytes(stderrPath_);
}

// Returns at once after a successful exec, leaving the caller to Wait() or Stop(). On failure pid_
// stays -1, so the destructor has nothing to kill, and startError_ says why.
SpawnedProcess Spawn(const RunOptions& options) {
    SpawnedProcess sp;
    auto fail = [&sp](const std::string& why) {
        sp.startError_ = why;
        sp.exitCode_ = 127;
        return std::move(sp);
    };
    ChildPlan plan = MakePlan(options);
    if (!plan.error.empty()) return fail(plan.error);

    sp.outputDir_ = std::make_unique<TempDir>("vltest-spawn");
    sp.stdoutPath_ = sp.outputDir_->Path("stdout");
    sp.stderrPath_ = sp.outputDir_->Path("stderr");
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC;
    int outFd = ::open(sp.stdoutPath_.c_str(), flags, 0644);
    int errFd = ::open(sp.stderrPath_.c_str(), flags, 0644);
    std::string error;
    int inFd = (outFd >= 0 && errFd >= 0) ? OpenStdin(options.stdinText, error) : -1;
    if (outFd < 0 || errFd < 0) error = std::string("output file: ") + std::strerror(errno);
    pid_t pid = inFd >= 0 ? ForkChild(plan, inFd, outFd, errFd, error) : -1;
    // The child has its own copies by now, so the parent's are closed whether or not the start
    // succeeded.
    for (int fd : {inFd, outFd, errFd}) {
        if (fd >= 0) ::close(fd);
    }
    if (pid < 0) return fail(error);
    sp.pid_ = pid;
    return sp;
}

}  // namespace vltest
