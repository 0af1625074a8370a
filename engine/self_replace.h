// The updater's replacement of its own executable, on the worker thread of an
// interactive run: Updater.exe.new is fetched and verified through a staged
// download, then swapped in so that Updater.exe is never missing (the old
// copy is kept as Updater.exe.old), and the new copy is started with
// --restart. A process that was itself started that way never replaces the
// updater again: a server that lists another updater at every request cannot
// make it restart without end.
#pragma once

#include <string>

#include "platform/messages.h"

namespace vl {

// Called once at start-up, before any run: this process was started by a
// self-replacement (--restart).
void SetStartedBySelfReplacement(bool value);
bool StartedBySelfReplacement();

// Deletes the previous updater that a self-replacement kept as Updater.exe.old
// in the working directory: a link of that name goes itself, never what it
// names, and a folder stays. On Windows it stays while it still runs: the
// predecessor of an unattended run waits for its successor, so the next run
// deletes it. The caller makes sure that no hand-over is under way.
void DeleteOldUpdater();

// Returns Completed once the successor is started (the window is asked to
// close), else Failed with the final message posted.
int ReplaceUpdater(platform::HWND window, const std::u16string& baseUrl,
                   const std::u16string& updaterDigest);

}  // namespace vl
