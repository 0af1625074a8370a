/*
 * Answers questions about the terminal and turns SIGINT and SIGTERM into calls on an ordinary
 * thread. The signal handler only writes a byte into a pipe; the watcher thread waits on the other
 * end and runs the stop action. StopSignalWatcher ends that thread with a different byte through
 * the same pipe. No lock guards the pipe and the thread object, so starting and stopping must not
 * overlap.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/console.h"

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};
std::thread g_watcher;

void OnSignal(int) {
    // The interrupted code may be about to look at errno, which write can change.
    const int saved = errno;
    const char byte = 's';
    // Nothing to do when the pipe is full: a stop is already on its way.
    if (write(g_pipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

bool AttachCallerConsole() { return true; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

LiveLine StdoutLiveLine() {
    const char* term = std::getenv("TERM");
    // An unset TERM does not count against the terminal.
    if (!StdoutIsTerminal() || (term != nullptr && std::strcmp(term, "dumb") == 0)) {
        return LiveLine::None;
    }
    return LiveLine::Controls;
}

void WriteOut(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

void WriteErr(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stderr); }

const char* StopRequestKeys() { return "Ctrl-C or SIGTERM"; }

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

bool StartStopSignalWatcher(std::function<void()> onStop) {
    // A second start keeps the first action and drops the new one.
    if (g_watcher.joinable()) return true;
    // Non-blocking, so that a full pipe cannot hang the handler; close-on-exec keeps both ends out
    // of programs started later.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // The thread first: without it nobody would read what the handler writes.
    try {
        g_watcher = std::thread([onStop = std::move(onStop)] {
            for (;;) {
                pollfd p{g_pipe[0], POLLIN, 0};
                if (poll(&p, 1, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                char buffer[16];
                const ssize_t n = read(g_pipe[0], buffer, sizeof buffer);
                if (n <= 0) {
                    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                    return;
                }
                // Signals read together lead to one call of onStop. A 'q' anywhere in the batch
                // ends the thread without that call.
                for (ssize_t i = 0; i < n; ++i) {
                    if (buffer[i] == 'q') return;
                }
                onStop();
            }
        });
    } catch (const std::system_error&) {
        close(g_pipe[0]);
        close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reader of our output that goes away (a closed pipe) must not end an
    // update half-way; the lost output is all that is lost.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

void StopSignalWatcher() {
    if (!g_watcher.joinable()) return;
    // The handler is taken away before the pipe closes, so that later signals do not write to a
    // closed descriptor.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    const char quit = 'q';
    if (write(g_pipe[1], &quit, 1) < 0) {
    }
    // The thread still reads from the pipe, so the ends are closed only after it has finished; a
    // running onStop is waited for.
    g_watcher.join();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace platform
