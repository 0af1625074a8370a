// The hand-over between an updater that has just replaced its own executable
// (the predecessor) and the copy it starts (the successor), through the named
// mutex "VLUpdaterRestart". The predecessor takes it on the update worker
// thread and keeps it until its shut-down on the main thread; the lock belongs
// to its handle, not to a thread, so that is allowed.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace vl {

inline constexpr char kRestartLockName[] = "VLUpdaterRestart";
inline constexpr char16_t kRestartSwitch[] = u"--restart";

// Predecessor: takes the lock and starts the executable's path with
// "--restart" (and any extra arguments set below), each its own argument.
// True when a successor was started. When the lock was held already, waits
// until it is free, lets it go and starts nothing. Every case that starts no
// successor is logged.
bool RelaunchUpdater();

// Successor, at start-up: waits until the predecessor lets go of the lock or
// ends, then lets go at once. No wait when there is no predecessor. False
// when the lock cannot be had at all (no private place for it): the caller
// must not go on as if the predecessor had ended.
bool WaitRestartLock();

// Whether a hand-over may be under way: another process has the lock open (a
// predecessor not yet shut down, or a successor waiting for one), or the lock
// cannot be had at all. Takes nothing and waits for nobody.
bool RestartUnderWay();

// Shut-down: lets go of the lock if this process holds it and closes it.
void ReleaseRestartLock();

// Arguments that the successor receives after "--restart", so that a mode of
// this process carries over (empty by default).
void SetRelaunchExtraArguments(std::vector<std::u16string> arguments);

// The successor started by the last RelaunchUpdater that succeeded; 0 if none.
platform::ProcessId RelaunchedProcess();

// Set once at start-up, before any run: this process was started by a
// self-replacement ("--restart"), and so never replaces the updater again.
void SetStartedBySelfReplacement(bool value);
bool StartedBySelfReplacement();

}  // namespace vl
