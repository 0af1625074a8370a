// Updater.exe: keeps the program folder equal to what the update server
// publishes.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/updater_app.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/process.h"
#include "runtime/log.h"
#include "runtime/revision.h"

namespace {

// The keys or signals that stop a run differ between systems: "%s" stands for them.
constexpr char kHelp[] =
    "Usage: Updater.exe [--check] [--auto] [--unattended] [--jitter=SECONDS] [--restart]\n"
    "                   [--version]\n"
    "\n"
    "Keeps the program folder (the working directory) equal to what the update\n"
    "server publishes.\n"
    "\n"
    "  (no switch)    show the updater window\n"
    "  --check        only check whether an update is available; no window.\n"
    "                 Exit code 3: none, 2: available, 1: the check failed,\n"
    "                 4: backing off after the server could not be reached\n"
    "  --auto         wait until no other updater or Vellacor runs, then start\n"
    "                 the update by itself\n"
    "  --unattended   update without a window, reporting on the console.\n"
    "                 Exit code 0: updated, 3: no updates, 1: failed or aborted,\n"
    "                 4: another updater or Vellacor is running, or backing off.\n"
    "                 %s aborts the update cleanly\n"
    "  --jitter=SECONDS  with --check or --unattended: first wait a random time\n"
    "                 of at most SECONDS (at most a day), so that a fleet\n"
    "                 started at one moment does not ask the server at once\n"
    "  --restart      used by the updater itself after replacing its own file\n"
    "  --help         show this text\n"
    "  --version      show the updater's name and revision\n"
    "\n"
    "Everything the updater does is written to Updater.log beside it.\n";

// The modes that report on the console; the window needs none.
bool WantsConsole(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* mode : {"--unattended", "--check", "--help", "--version"}) {
            if (std::strstr(argv[i], mode) != nullptr) return true;
        }
    }
    return false;
}

}  // namespace

// For the leak checker of sanitizer builds, which reads it from the
// executable: the window's toolkit loads fontconfig, whose caches are kept
// until the process ends on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    platform::CaptureModulePath();
    platform::CaptureCommandLine(argc, argv);
    if (WantsConsole(argc, argv)) platform::AttachCallerConsole();
    // Asking for help or the version must not replace the last run's log.
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], "--help") != nullptr) {
            std::string help = kHelp;
            help.replace(help.find("%s"), 2, platform::StopRequestKeys());
            platform::WriteOut(help);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Vellacor Updater r%d\n", vl::kUpdaterRevision);
            return 0;
        }
    }
    vl::CUpdaterApp& app = vl::TheApp();
    app.m_lpCmdLine = platform::CommandLineTail();
    app.m_pszAppName = vl::ApplicationName();
    app.InitInstance();
    return app.ExitInstance();
}
