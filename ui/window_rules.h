// The main window's rules, without any toolkit: which buttons are enabled in
// each state, what the first button reads, and what both bars show after
// each of the engine's messages. The wx window (Linux) and the Win32 dialog
// (Windows) both apply these, so a fix lands in both. Pure values and
// functions; the window's thread owns its own MainWindowModel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/messages.h"

namespace vl {

// The rows of the window's state table.
enum class RunState {
    Ready,           // no run, the last one (if any) ended well
    Running,         // a run is under way
    EndedWithError,  // no run, the last one failed or was aborted
};

inline constexpr char16_t kLabelUpdate[] = u"Update";
inline constexpr char16_t kLabelInstall[] = u"Install";

// What a screen reader calls the two bars, which the window shows unlabelled:
// the upper counts the files, the lower the bytes of the file in flight.
inline constexpr char16_t kTotalBarName[] = u"Total progress";
inline constexpr char16_t kFileBarName[] = u"File progress";

// What the buttons and the close box (with the system menu's Close) show.
struct ButtonStates {
    const char16_t* updateLabel;  // "Install" while Vellacor.exe is missing
    bool update, abort, verify, start, proxy, close;
    bool operator==(const ButtonStates&) const = default;
};

// Verify and Start need Vellacor.exe and the Ready state; the label follows
// the executable's presence alone.
ButtonStates ButtonsFor(RunState state, bool vellacorPresent);

// "Vellacor Updater r" and the revision (runtime/revision.h).
// With a channel other than stable, its name follows: "(beta channel)".
std::u16string WindowTitle(std::string_view channel = {});

// Whether the window starts an update by itself as soon as it shows:
// "--restart" anywhere in the whole command line (case-sensitive), or --auto.
bool StartsByItself(const std::u16string& commandLine, bool autoMode);

// A change to one bar; a field applies only when its flag is set. The range's
// low end is always 0.
struct BarChange {
    bool setRange = false;
    int high = 0;
    bool setText = false;
    std::u16string text;
    bool setPos = false;
    int pos = 0;
    bool operator==(const BarChange&) const = default;
};

// Counts travel as 32-bit signed values in pointer-sized parameters.
int Int32Param(std::uintptr_t value);

// The receiving side's progress state and what each message does to the
// bars: the upper bar counts the manifest's entries, the lower one shows
// the current download. A window derives from it, so these are its fields.
class MainWindowModel {
  public:
    std::u16string m_strFileName;  // from WM_UPDATER_FILE
    int m_nTotal = 0;              // steps of the upper bar
    int m_nDone = 0;               // steps counted on it

    // WM_UPDATER_STEP: wParam N > 0 sets the count, 0 counts one step
    // (whatever lParam holds). The change is the upper bar's.
    BarChange StepChange(platform::WPARAM wParam);
    // WM_UPDATER_FILE with the name already taken over. The lower bar's.
    BarChange FileChange(std::u16string name);
    // WM_UPDATER_BYTES: total and received. Nothing while the total is 0.
    BarChange BytesChange(platform::WPARAM wParam, platform::LPARAM lParam) const;
    // WM_UPDATER_FINISHED: both bars are cleared this way (ranges kept).
    static BarChange Cleared();
    // WM_UPDATER_FINISHED: the state the window leaves the run in.
    static RunState Finished(platform::LPARAM errorFlag);
    // WM_UPDATER_BYTES' answer: 1 stops the transfer.
    static platform::LRESULT BytesAnswer(bool abortRequested);
};

}  // namespace vl
