#include "engine/self_replace.h"

#include <atomic>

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

std::atomic<bool> g_startedBySelfReplacement{false};

int Fail(platform::HWND window) {
    vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
    return Failed;
}

}  // namespace

void SetStartedBySelfReplacement(bool value) { g_startedBySelfReplacement.store(value); }

bool StartedBySelfReplacement() { return g_startedBySelfReplacement.load(); }

void DeleteOldUpdater() {
    if (platform::DeleteFileInside(kUpdaterOldFile)) WriteLog(u"Deleted %s", kUpdaterOldFile);
}

int ReplaceUpdater(platform::HWND window, const std::u16string& baseUrl,
                   const std::u16string& updaterDigest) {
    if (StartedBySelfReplacement()) {
        WriteLog(
            u"Update.txt still lists another Updater.exe right after a self-replacement; "
            u"not replacing it again");
        return Fail(window);
    }
    WriteLog(u"Downloading Updater.exe");
    vl::PostUpdaterStatus(window, vl::kTextDownloadingUpdater);
    vl::PostUpdaterFile(window, kUpdaterFile);
    TransferLimits limits;
    if (window != 0) {
        limits.report = [window](std::uint64_t total, std::uint64_t received) {
            return SendProgress(window, total, received);
        };
    }
    const StagedResult staged = FetchStaged(platform::ToAnsi(baseUrl + kUpdaterFile),
                                            kUpdaterNewFile, &updaterDigest, limits);
    if (staged.outcome == StagedOutcome::DownloadFailed) {
        vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
        WriteLog(u"Download error %i", staged.transfer.code);
        return Failed;
    }
    if (staged.outcome == StagedOutcome::WrongDigest) {
        WriteLog(u"Downloaded %s does not have the digest listed in Update.txt", kUpdaterFile);
        return Fail(window);
    }
    if (staged.outcome != StagedOutcome::Ok ||
        !platform::SwapInReplacement(kUpdaterFile, kUpdaterNewFile, kUpdaterOldFile)) {
        WriteLog(u"Can't put the new Updater.exe in place");
        return Fail(window);
    }
    platform::FlushFolderToDisk(u".");
    platform::FaultPoint("swapped");
    RelaunchUpdater();
    platform::PostWindowMessage(window, platform::kWmClose, 0, 0);
    return Completed;
}

}  // namespace vl
