#include "app/updater_app.h"

#include <cstdio>
#include <string>

#include "app/console_run.h"
#include "app/scheduled_start.h"
#include "app/switches.h"
#include "app/window_mode.h"
#include "engine/self_replace.h"
#include "engine/update_run.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/working_directory.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "runtime/restart_lock.h"
#include "transfer/curl_options.h"

namespace vl {

namespace {

constexpr unsigned kRecordPollMs = 100;

// A line on standard error begins with the updater's file name, as a
// console program's does.
void SayOnStandardError(const std::string& text) {
    platform::WriteErr(platform::ToUtf8(kUpdaterFile) + ": " + text + "\n");
}

// Without the instance record and the restart lock two updaters could work
// on one folder at once; stopping is better than that.
void ReportNoNamedObjects() {
    SayOnStandardError(
        "there is no private place for the instance record and the restart lock (another user "
        "may have taken it); nothing was done. Set XDG_RUNTIME_DIR to a private folder of this "
        "user, or give the user a home folder.");
    WriteLog(u"No private place for the instance record and the restart lock; nothing was done");
}

}  // namespace

CUpdaterApp& TheApp() {
    static CUpdaterApp app;
    return app;
}

bool CUpdaterApp::ClaimInstanceRecord() {
    platform::NamedObjectStatus status;
    m_hInstanceRecord.reset(
        platform::CreateNamedMapping(kInstanceRecordName, kInstanceRecordSize, &status));
    if (m_hInstanceRecord == nullptr) {
        ReportNoNamedObjects();
        m_nEarlyExitCode = kExitNoNamedObjects;
        return false;
    }
    const bool existed = status == platform::NamedObjectStatus::AlreadyExists;
    m_pInstanceRecord.reset(platform::MapNamedSlot(m_hInstanceRecord.get()));
    if (!existed) return true;
    if (m_bUnattended) {
        std::fputs("Another updater, or Vellacor itself, is running; nothing was done.\n", stderr);
        m_nEarlyExitCode = kExitBusy;
        return false;
    }
    // Held by another process even when its slot cannot be read here.
    const std::uint32_t window =
        m_pInstanceRecord != nullptr ? platform::LoadSlot(m_pInstanceRecord.get()) : 0;
    if (window != 0) platform::BringWindowToFront(window);
    return false;
}

bool CUpdaterApp::InitInstance() {
    OpenLog(m_pszAppName);
    WriteLog(u"Command line: %s", m_lpCmdLine);
    const Switches switches = ReadSwitches(m_lpCmdLine, platform::CommandLine());
    m_bCheckMode = switches.check;
    m_bAutoMode = switches.autoMode;
    m_bUnattended = switches.unattended;
    // Unattended runs are started by schedulers (cron, systemd) from any
    // folder; they work in the program folder, where the window's starts are
    // expected to be started anyway.
    if (m_bUnattended && !m_bCheckMode &&
        !platform::SetWorkingDirectory(platform::ModuleFolder())) {
        WriteLog(u"Can't enter the program folder %s", platform::ModuleFolder());
    }

    // Before any named object: a run that backs off or waits its jitter
    // holds up no window. A successor finishes the update it was started for.
    if ((m_bCheckMode || m_bUnattended) && !switches.restart) {
        m_nEarlyExitCode = HoldOffScheduledRun(switches, m_bUnattended);
        if (m_nEarlyExitCode != 0) return false;
    }

    // A plain check touches no named object; everything else needs them.
    const bool needsNamedObjects = switches.restart || m_bAutoMode || !m_bCheckMode;
    if (needsNamedObjects && !platform::NamedObjectsAvailable()) {
        ReportNoNamedObjects();
        m_nEarlyExitCode = kExitNoNamedObjects;
        return false;
    }
    SetStartedBySelfReplacement(switches.restart);
    if (switches.restart) {
        if (!WaitRestartLock()) {
            ReportNoNamedObjects();
            m_nEarlyExitCode = kExitNoNamedObjects;
            return false;
        }
        DeleteOldUpdater();
    }
    if (m_bAutoMode) {
        while (platform::NamedMappingExists(kInstanceRecordName)) platform::SleepMs(kRecordPollMs);
    }
    if (!m_bCheckMode && !ClaimInstanceRecord()) return false;
    // A successor that could not delete its predecessor's file (still running
    // on Windows) leaves it to the next run; a hand-over under way keeps it.
    if (!m_bCheckMode && !switches.restart && !RestartUnderWay()) DeleteOldUpdater();

    StartTransferLibrary();

    if (m_bCheckMode) {
        WriteLog(u"Background check started");
        CheckObserver quiet;
        UpdateRun check(RunKind::Check, quiet);
        m_nCheckResult = static_cast<int>(check.Run());
        return false;
    }
    if (m_bUnattended) {
        // A successor must carry on the same way, in the same terminal.
        SetRelaunchExtraArguments({u"--unattended"});
        m_nUnattendedResult = RunUnattended();
        return false;
    }
    if (!platform::HoldDisplay()) {
        SayOnStandardError(
            "no display to show the window on. Use --unattended to update without a window, or "
            "--check to check only.");
        WriteLog(u"No display: the window cannot be shown");
        m_nEarlyExitCode = kExitNoDisplay;
        return false;
    }
    const WindowModeResult shown =
        RunWindowMode(MainWindowLink{m_pInstanceRecord.get(), m_bAutoMode, &m_bStartMainApp});
    platform::ReleaseDisplay();
    if (shown == WindowModeResult::NoWindowLibrary) {
        m_nEarlyExitCode = kExitNoDisplay;
        // The copy that a self-replacement started may meet the window library
        // of the release it replaces: the update that brings the matching one
        // must not need it.
        if (switches.restart) FinishUpdateWithoutWindow();
    }
    if (shown == WindowModeResult::NoWindowSystem) {
        SayOnStandardError("the window system could not be started.");
        WriteLog(u"The window system could not be started");
        m_nEarlyExitCode = kExitNoDisplay;
    }
    return false;
}

void CUpdaterApp::FinishUpdateWithoutWindow() {
    WriteLog(u"Finishing the update without the window");
    SetRelaunchExtraArguments({u"--unattended"});
    m_bUnattended = true;
    m_nUnattendedResult = RunUnattended();
    m_nEarlyExitCode = 0;
    if (m_nUnattendedResult != 0) return;
    // The window of the release now in place shows the result; --auto makes
    // it wait until this process has let go of the instance record.
    platform::ProcessId window = 0;
    if (!platform::StartProcess(platform::ModulePath(), {u"--auto"}, &window)) {
        WriteLog(u"Can't start the updater's window again");
    }
}

int CUpdaterApp::ExitInstance() {
    StopTransferLibrary();
    m_pInstanceRecord.reset();
    m_hInstanceRecord.reset();
    m_nBaseExitResult = 0;
    ReleaseRestartLock();
    if (m_bStartMainApp) platform::ShellOpen(u"Vellacor.exe");
    CloseLog();
    if (m_nEarlyExitCode != 0) return m_nEarlyExitCode;
    if (m_bCheckMode) return m_nCheckResult;
    if (m_bUnattended) {
        // After a self-replacement the successor finishes the update; whoever
        // started this process waits for the whole of it.
        const platform::ProcessId successor = RelaunchedProcess();
        if (successor != 0) return WaitForSuccessor(successor, m_pszAppName);
        return m_nUnattendedResult;
    }
    return m_nBaseExitResult;
}

}  // namespace vl
