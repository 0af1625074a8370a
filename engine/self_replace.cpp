/*
 * Replaces the updater's executable with the one the manifest lists and starts the new copy.
 * ReplaceUpdater obtains the file under a temporary name, swaps it in while keeping the old one,
 * and relaunches; a failure on the way is told to the run and ends the attempt. DeleteOldUpdater
 * removes the copy that such a swap left behind.
 */
#include "engine/self_replace.h"

#include <cstdint>

#include "engine/patch_fetch.h"
#include "engine/staged_download.h"
#include "engine/update_run.h"
#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "runtime/restart_lock.h"
#include "runtime/updater_messages.h"

namespace vl {

namespace {

UpdateResult Fail(UpdateRun& run, const std::u16string& why) {
    WriteLog(u"%s", why);
    run.Fail(vl::kTextCantDownload, why);
    return UpdateResult::Failed;
}

}  // namespace

void DeleteOldUpdater() {
    if (platform::DeleteFileInside(kUpdaterOldFile)) WriteLog(u"Deleted %s", kUpdaterOldFile);
    if (platform::DeleteFileInside(kConsoleCompanionOldFile)) {
        WriteLog(u"Deleted %s", kConsoleCompanionOldFile);
    }
}

UpdateResult ReplaceUpdater(UpdateRun& run, const PatchJob& job, PatchFetcher& patches) {
    if (StartedBySelfReplacement()) {
        return Fail(run,
                    u"Update.txt still lists another Updater.exe right after a self-replacement; "
                    u"not replacing it again");
    }
    WriteLog(u"Downloading Updater.exe");
    UpdateObserver& observer = run.Observer();
    observer.Status(vl::kTextDownloadingUpdater);
    observer.FileStarted(kUpdaterFile, kFileShown);
    TransferLimits limits;
    // Holds the observer by reference, which must outlive both kinds of fetch below.
    limits.report = [&observer](std::uint64_t total, std::uint64_t received) {
        return observer.Bytes(total, received) ? 0 : 1;
    };
    // Only an empty result leads to the whole download. A patch attempt that returns a failed
    // result is final, and is reported by the checks below.
    std::optional<StagedResult> patched = patches.Fetch(job, limits);
    const StagedResult staged =
        patched ? std::move(*patched)
                : run.Servers().FetchFile(kUpdaterFile, kUpdaterNewFile, job.digest, limits);
    if (staged.outcome == StagedOutcome::DownloadFailed) {
        LogDownloadError(staged.transfer);
        run.Fail(vl::kTextCantDownload, staged.transfer, kUpdaterFile);
        return UpdateResult::Failed;
    }
    if (staged.outcome == StagedOutcome::WrongDigest) {
        return Fail(run, LogText(u"Downloaded %s does not have the digest listed in Update.txt",
                                 kUpdaterFile));
    }
    // The swap is tried only for an Ok outcome, so an unverified file never takes the updater's
    // name.
    if (staged.outcome != StagedOutcome::Ok ||
        !platform::SwapInReplacement(kUpdaterFile, kUpdaterNewFile, kUpdaterOldFile)) {
        return Fail(run, u"Can't put the new Updater.exe in place");
    }
    // The changed names are flushed before the successor starts, so that a power cut is less
    // likely to undo the swap.
    platform::FlushFolderToDisk(u".");
    platform::FaultPoint("swapped");
    RelaunchUpdater();
    observer.Restarting();
    return UpdateResult::Completed;
}

}  // namespace vl
