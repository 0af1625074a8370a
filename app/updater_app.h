// The application object: owns the process from its first to its last step
// on the main thread. InitInstance performs the whole run and ExitInstance
// gives back what the process holds and supplies the exit code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/named_objects.h"

namespace vl {

inline constexpr char kInstanceRecordName[] = "VL_MAPPED_DATA";
constexpr std::uint32_t kInstanceRecordSize = 4096;

// Exit code of an unattended run that found another updater, or the main
// application, holding the instance record.
constexpr int kExitBusy = 4;
// Exit code of a start that found no private place for the instance record
// and the restart lock.
constexpr int kExitNoNamedObjects = 1;
// Exit code of a window-mode start without a display.
constexpr int kExitNoDisplay = 1;

class CUpdaterApp {
  public:
    CUpdaterApp() = default;
    virtual ~CUpdaterApp() = default;

    // Always false: the run happens inside.
    virtual bool InitInstance();
    virtual int ExitInstance();

    // Filled by the program's start before InitInstance.
    std::u16string m_lpCmdLine;   // the command-line tail
    std::u16string m_pszAppName;  // the executable's name without extension

    platform::OwnedNamedSlot m_pInstanceRecord;
    bool m_bStartMainApp = false;
    bool m_bAutoMode = false;
    platform::OwnedNamedMapping m_hInstanceRecord;
    bool m_bCheckMode = false;
    int m_nCheckResult = 0;
    // --unattended: the whole update without a window, reported on the console.
    bool m_bUnattended = false;
    int m_nUnattendedResult = 0;

  private:
    // False when another process holds the record (the run must end).
    bool ClaimInstanceRecord();
    // After a self-replacement, without a window library of this build: the
    // rest of the update as --unattended runs it, then the window again.
    void FinishUpdateWithoutWindow();
    int m_nBaseExitResult = 0;
    int m_nEarlyExitCode = 0;
};

// The one application object.
CUpdaterApp& TheApp();

}  // namespace vl
