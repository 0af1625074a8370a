#include "engine/self_replace.h"

#include <cstdint>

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
    run.Fail(vl::kTextCantDownload, TransferOutcome{0, 0, 0, platform::ToUtf8(why)});
    return UpdateResult::Failed;
}

}  // namespace

void DeleteOldUpdater() {
    if (platform::DeleteFileInside(kUpdaterOldFile)) WriteLog(u"Deleted %s", kUpdaterOldFile);
}

UpdateResult ReplaceUpdater(UpdateRun& run, const std::u16string& baseUrl,
                            const std::u16string& updaterDigest) {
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
    limits.report = [&observer](platform::WPARAM total, platform::LPARAM received) {
        return observer.Bytes(static_cast<std::uint32_t>(total),
                              static_cast<std::uint32_t>(received))
                   ? 0
                   : 1;
    };
    int code = kDownloadOk;
    const int staged = FetchStaged(platform::HWND{1}, platform::ToAnsi(baseUrl + kUpdaterFile),
                                   kUpdaterNewFile, &updaterDigest, limits, &code);
    if (staged == kStagedDownloadFailed) {
        const TransferOutcome outcome{code, 0, 0, {}};
        LogDownloadError(outcome);
        run.Fail(vl::kTextCantDownload, outcome);
        return UpdateResult::Failed;
    }
    if (staged == kStagedWrongDigest) {
        return Fail(run, LogText(u"Downloaded %s does not have the digest listed in Update.txt",
                                 kUpdaterFile));
    }
    if (staged != kStagedOk ||
        !platform::SwapInReplacement(kUpdaterFile, kUpdaterNewFile, kUpdaterOldFile)) {
        return Fail(run, u"Can't put the new Updater.exe in place");
    }
    platform::FlushFolderToDisk(u".");
    platform::FaultPoint("swapped");
    RelaunchUpdater();
    observer.Restarting();
    return UpdateResult::Completed;
}

}  // namespace vl
