// The main window: a status line, two text progress bars and the buttons
// Update (Install while Vellacor.exe is missing), Abort, Verify, Start
// Vellacor and Setup Proxy. It starts the update run on a worker thread,
// follows it through the engine's messages, and stops the engine's threads
// before it ends, whatever ends it.
//
// Everything here runs on the window's thread. The worker and scan threads
// reach the window only through GetSafeHwnd().
#pragma once

#include <wx/iconbndl.h>

#include <string>

#include "engine/window_observer.h"
#include "ui/main_window.h"
#include "ui/message_dialog.h"
#include "ui/text_progress_ctrl.h"
#include "ui/window_rules.h"

namespace vl {

class CUpdaterDlg : public CMessageDialog, public MainWindowModel {
  public:
    explicit CUpdaterDlg(const MainWindowLink& link);
    ~CUpdaterDlg() override;

    bool m_bReady = false;  // no run under way, and the last one did not fail
    wxIconBundle m_hIcon;   // icon 128
    CTextProgressCtrl* m_progressTotal = nullptr;  // control 1000
    CTextProgressCtrl* m_progressFile = nullptr;   // control 1001

    // Whether the close box (and with it the system menu's Close) is enabled.
    bool IsCloseEnabled() const { return m_bCloseEnabled; }

    // The engine's messages; each returns the answer to its sender.
    LRESULT OnUpdaterStatus(WPARAM wParam, LPARAM lParam);
    LRESULT OnUpdaterStep(WPARAM wParam, LPARAM lParam);
    LRESULT OnUpdaterFinished(WPARAM wParam, LPARAM lParam);
    LRESULT OnUpdaterFile(WPARAM wParam, LPARAM lParam);
    LRESULT OnUpdaterBytes(WPARAM wParam, LPARAM lParam);

    // Stops the run, if one is held, and waits for its threads; until the
    // next run starts, byte progress is answered with "stop".
    void StopRun();

  protected:
    void DoDataExchange();
    void OnInitDialog(wxInitDialogEvent& event);

    void OnUpdate(wxCommandEvent& event);
    void OnAbort(wxCommandEvent& event);
    void OnVerify(wxCommandEvent& event);
    void OnStart(wxCommandEvent& event);
    void OnSetupProxy(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    // The close box: the Cancel command while it is enabled.
    void OnClose(wxCloseEvent& event);
    // Esc is Cancel; Enter is OK unless a push button has the focus.
    void OnCharHook(wxKeyEvent& event);

    void UpdateButtons();
    void EndWindow(int result) override;

  private:
    bool RunHandlesHeld() const;
    RunState State() const;
    void ApplyButtons(const ButtonStates& buttons);
    void EnableControl(int id, bool enable);
    void EnableCloseItem(bool enable);

    std::uint32_t* m_pInstanceRecord;
    bool m_bAutoMode;
    bool* m_pStartMainApp;
    bool m_bCloseEnabled = true;
    bool m_bRunning = false;  // from the start of a run to its final message
    WindowRuns m_runs;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace vl
