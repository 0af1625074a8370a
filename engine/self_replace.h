// The updater's replacement of its own executable, on the worker thread of an
// interactive run: Updater.exe.new is fetched and verified through a staged
// download, then swapped in so that Updater.exe is never missing (the old
// copy is kept as Updater.exe.old), and the new copy is started with
// --restart. A process that was itself started that way never replaces the
// updater again: a server that lists another updater at every request cannot
// make it restart without end.
#pragma once

#include <string>

namespace vl {

// Deletes the previous updater that a self-replacement kept as Updater.exe.old
// in the working directory: a link of that name goes itself, never what it
// names, and a folder stays. On Windows it stays while it still runs: the
// predecessor of an unattended run waits for its successor, so the next run
// deletes it. The caller makes sure that no hand-over is under way. The
// console companion's old copy goes the same way.
void DeleteOldUpdater();

class UpdateRun;
class PatchFetcher;
struct PatchJob;
enum class UpdateResult : int;

// `job`: the installed updater as the source and Updater.exe.new as the
// target, made from a patch when `patches` has one, else downloaded whole
// from the run's servers.
// Returns Completed once the successor is started (the run's observer is
// told Restarting), else Failed with the failure told.
UpdateResult ReplaceUpdater(UpdateRun& run, const PatchJob& job, PatchFetcher& patches);

}  // namespace vl
