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

// Returns Completed once the successor is started (the window is asked to
// close), else Failed with the final message posted.
int ReplaceUpdater(platform::HWND window, const std::u16string& baseUrl,
                   const std::u16string& updaterDigest);

}  // namespace vl
