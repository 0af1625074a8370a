#include "app/updater_app.h"

#include <cstdio>

#include "app/console_run.h"
#include "app/switches.h"
#include "engine/update_run.h"
#include "platform/desktop.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/restart_lock.h"
#include "transfer/curl_options.h"
#include "ui/main_window.h"

namespace vl {

namespace {

constexpr unsigned kRecordPollMs = 100;

}  // namespace

CUpdaterApp& TheApp() {
    static CUpdaterApp app;
    return app;
}

bool CUpdaterApp::ClaimInstanceRecord() {
    platform::NamedObjectStatus status;
    m_hInstanceRecord = platform::CreateNamedMapping(kInstanceRecordName, kInstanceRecordSize, &status);
    if (m_hInstanceRecord == nullptr) return true;  // no protection, but the run goes on
    const bool existed = status == platform::NamedObjectStatus::AlreadyExists;
    m_pInstanceRecord = platform::MapNamedSlot(m_hInstanceRecord);
    if (m_pInstanceRecord == nullptr) return true;
    if (!existed) return true;
    if (m_bUnattended) {
        std::fputs("Another updater, or Vellacor itself, is running; nothing was done.\n", stderr);
        m_nEarlyExitCode = kExitBusy;
        return false;
    }
    const std::uint32_t window = platform::LoadSlot(m_pInstanceRecord);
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

    if (switches.restart) {
        WaitRestartLock();
        platform::DeleteFileAt(u"Updater.exe.old");
    }
    if (m_bAutoMode) {
        while (platform::NamedMappingExists(kInstanceRecordName)) platform::SleepMs(kRecordPollMs);
    }
    if (!m_bCheckMode && !ClaimInstanceRecord()) return false;

    StartTransferLibrary();

    if (m_bCheckMode) {
        WriteLog(u"Background check started");
        m_nCheckResult = RunUpdate(0);
        return false;
    }
    if (m_bUnattended) {
        // A successor must carry on the same way, in the same terminal.
        SetRelaunchExtraArguments(u" --unattended");
        m_nUnattendedResult = RunUnattended();
        return false;
    }
    if (!platform::DisplayAvailable()) {
        std::fputs("Updater.exe: no display to show the window on. Use --unattended to update "
                   "without a window, or --check to check only.\n",
                   stderr);
        WriteLog(u"No display: the window cannot be shown");
        m_nEarlyExitCode = kExitNoDisplay;
        return false;
    }
    if (!RunMainWindow(MainWindowLink{m_pInstanceRecord, m_bAutoMode, &m_bStartMainApp})) {
        std::fputs("Updater.exe: the window system could not be started.\n", stderr);
        WriteLog(u"The window system could not be started");
        m_nEarlyExitCode = kExitNoDisplay;
    }
    return false;
}

int CUpdaterApp::ExitInstance() {
    StopTransferLibrary();
    if (m_pInstanceRecord != nullptr) {
        platform::UnmapNamedSlot(m_pInstanceRecord);
        m_pInstanceRecord = nullptr;
    }
    if (m_hInstanceRecord != nullptr) {
        platform::CloseNamedMapping(m_hInstanceRecord);
        m_hInstanceRecord = nullptr;
    }
    m_nBaseExitResult = 0;
    ReleaseRestartLock();
    if (m_bStartMainApp) platform::ShellOpen(u"Vellacor.exe");
    CloseLog();
    if (m_bCheckMode) return m_nCheckResult;
    if (m_nEarlyExitCode != 0) return m_nEarlyExitCode;
    if (m_bUnattended) {
        // After a self-replacement the successor finishes the update; whoever
        // started this process waits for the whole of it.
        const platform::ProcessId successor = RelaunchedProcess();
        if (successor != 0) return WaitForSuccessor(successor);
        return m_nUnattendedResult;
    }
    return m_nBaseExitResult;
}

}  // namespace vl
