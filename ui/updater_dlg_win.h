// The main window of the Windows build: the dialog made from template 102,
// run modally by a dialog procedure, applying the shared window rules. It
// starts the update run on a worker thread with its own window handle, so
// the engine's WM_UPDATER_* messages arrive as real window messages, and it
// stops the engine's threads before it ends, whatever ends it.
//
// Everything here runs on the window's thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/window_observer.h"
#include "ui/main_window.h"
#include "ui/window_rules.h"

namespace vl {

class CUpdaterDlg : public MainWindowModel {
  public:
    explicit CUpdaterDlg(const MainWindowLink& link);
    ~CUpdaterDlg();
    CUpdaterDlg(const CUpdaterDlg&) = delete;
    CUpdaterDlg& operator=(const CUpdaterDlg&) = delete;

    // DialogBoxParamW with template 102 and no owner; returns its result.
    INT_PTR DoModal();

    bool m_bReady = false;         // no run under way, and the last one did not fail
    HICON m_hIconBig = nullptr;    // icon 128 at the big icon's size
    HICON m_hIconSmall = nullptr;  // icon 128 at the small icon's size

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The engine's messages; true when handled, with the answer in *result.
    bool OnUpdaterMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void OnCommand(int id);
    BOOL OnInitDialog();

    void OnUpdate();
    void OnVerify();
    void OnAbort();
    void OnStart();
    void OnSetupProxy();
    void EndWindow(INT_PTR result);

    RunState State() const;
    void UpdateButtons();
    void ApplyBar(int id, const BarChange& change);
    void StopRun();
    bool RunHandlesHeld() const;

    HWND m_hWnd = nullptr;
    std::uint32_t* m_pInstanceRecord;
    bool m_bAutoMode;
    bool* m_pStartMainApp;
    bool m_bRunning = false;  // from the start of a run to its final message
    WindowRuns m_runs;
};

}  // namespace vl
