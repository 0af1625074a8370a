#include "engine/digest.h"
#include "engine/file_scan.h"
#include "engine/manifest.h"
#include "engine/update_run.h"
#include "engine/work_queue.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/restart_lock.h"
#include "runtime/updater_messages.h"
#include "transfer/download.h"

namespace vl {

namespace {

constexpr unsigned kTurnPauseMs = 100;
constexpr char16_t kUpdaterNew[] = u"Updater.exe.new";
constexpr char16_t kUpdaterOld[] = u"Updater.exe.old";

bool Aborted() { return AbortRequested.load(std::memory_order_acquire); }

int Fail(platform::HWND window, const char16_t* text) {
    vl::PostUpdaterFinished(window, text, true);
    return Failed;
}

// Puts the downloaded updater in place of the running one. A swap that cannot
// be completed is undone, so the folder always keeps an Updater.exe and no
// restart is attempted (a restart of the old copy would fetch it again, and
// again).
bool SwapUpdater() {
    // Left over when an earlier restart could not delete it.
    platform::DeleteFileAt(kUpdaterOld);
    if (!platform::MoveFileNoReplace(kUpdaterExe, kUpdaterOld)) return false;
    if (!platform::MoveFileNoReplace(kUpdaterNew, kUpdaterExe)) {
        platform::MoveFileNoReplace(kUpdaterOld, kUpdaterExe);
        return false;
    }
    return true;
}

int ReplaceUpdater(platform::HWND window, const std::u16string& baseUrl,
                   const std::u16string& updaterDigest) {
    WriteLog(u"Downloading Updater.exe");
    vl::PostUpdaterStatus(window, vl::kTextDownloadingUpdater);
    vl::PostUpdaterFile(window, kUpdaterExe);
    const int result =
        DownloadFile(window, platform::ToAnsi(baseUrl + kUpdaterExe), kUpdaterNew);
    if (result != kDownloadOk) {
        vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
        WriteLog(u"Download error %i", result);
        return Failed;
    }
    std::u16string digest;
    if (HashFile(kUpdaterNew, &digest) != kHashOk || digest != updaterDigest) {
        WriteLog(u"Downloaded %s does not have the digest listed in Update.txt", kUpdaterExe);
        return Fail(window, vl::kTextCantDownload);
    }
    if (!SwapUpdater()) {
        WriteLog(u"Can't put the new Updater.exe in place");
        return Fail(window, vl::kTextCantDownload);
    }
    RelaunchUpdater();
    platform::PostWindowMessage(window, platform::kWmClose, 0, 0);
    return Completed;
}

// One queued entry: its folder, then (unless it only stands for a folder) its
// download and digest. False when the run must end with a failure.
bool DealWithEntry(platform::HWND window, const std::u16string& baseUrl, const PendingFile& entry) {
    const std::u16string folder = platform::RemoveFileSpec(platform::ModuleFolder() + u"\\" +
                                                           entry.relativePath);
    platform::CreateFolderChain(platform::CanonicalizePath(folder));
    if (IsPlaceholderPath(entry.relativePath)) {
        vl::PostUpdaterStep(window, 0, 1);
        return true;
    }
    const std::string url = platform::ToAnsi(FileUrl(baseUrl, entry.relativePath));
    vl::PostUpdaterFile(window, entry.relativePath);
    WriteLog(u"Downloading %s", entry.relativePath);
    const int result = DownloadFile(window, url, entry.relativePath);
    if (result != kDownloadOk) {
        vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
        WriteLog(u"Download error %i", result);
        return false;
    }
    std::u16string digest;
    if (HashFile(entry.relativePath, &digest) != kHashOk || digest != entry.digest) {
        WriteLog(u"Downloaded %s does not have the digest listed in Update.txt",
                 entry.relativePath);
        vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
        return false;
    }
    vl::PostUpdaterStep(window, 0, 1);
    return true;
}

void SaveWithConfigFolder(const UpdateState& state) {
    platform::CreateFolder(u"Config");
    SaveUpdateState(state);
}

}  // namespace

std::u16string FileUrl(const std::u16string& baseUrl, const std::u16string& relativePath) {
    std::u16string url = baseUrl;
    for (char16_t c : relativePath) {
        if (c == u'\\') {
            url += u'/';
        } else if (c == u' ') {
            url += u"%20";
        } else if (c == u'%') {
            // Raw, these would make the server decode an escape, drop a
            // fragment or start a query: another file, or none.
            url += u"%25";
        } else if (c == u'#') {
            url += u"%23";
        } else if (c == u'?') {
            url += u"%3F";
        } else {
            url += c;
        }
    }
    return url;
}

int ApplyUpdate(platform::HWND window, UpdateState& state, const std::u16string& manifestDigest,
                const std::u16string& runStartTime, const std::u16string& baseUrl) {
    SetStateValue(state, kStateHash, manifestDigest);
    SetStateValue(state, kStateDirty, u"true");

    ManifestReader reader;
    if (!reader.Open()) return Fail(window, vl::kTextCantOpenManifest);
    int lineCount = 0;
    bool replaceUpdater = false;
    std::u16string updaterDigest;
    ManifestPiece piece;
    while (reader.Read(&piece)) {
        ++lineCount;
        const ManifestLine line = SplitManifestLine(piece);
        if (!IsUpdaterLine(line)) continue;
        std::u16string localDigest;
        if (HashFile(kUpdaterExe, &localDigest) == kHashOk && localDigest != line.digest) {
            replaceUpdater = true;
            updaterDigest = line.digest;
        }
    }
    reader.Close();

    if (replaceUpdater) return ReplaceUpdater(window, baseUrl, updaterDigest);

    vl::PostUpdaterStatus(window, vl::kTextDownloadingFiles);
    vl::PostUpdaterStep(window, lineCount, 0);
    ScanFinished.store(false, std::memory_order_relaxed);
    ScanIncomplete.store(false, std::memory_order_relaxed);
    ClearPendingFiles();
    ScanThread.store(platform::BeginThread(&ScanFiles, reinterpret_cast<void*>(window)),
                     std::memory_order_release);

    if (!Aborted()) {
        for (;;) {
            const bool scanFinished = ScanFinished.load(std::memory_order_acquire);
            PendingFile entry;
            if (TakePendingFile(&entry)) {
                if (!DealWithEntry(window, baseUrl, entry)) return Failed;
            } else if (scanFinished) {
                if (ScanIncomplete.load(std::memory_order_relaxed)) {
                    // Lines after an unreadable file were never examined: this
                    // is no completed update, and the next run must look again.
                    return Fail(window, vl::kTextCantHash);
                }
                SetStateValue(state, kStateDirty, u"false");
                SetStateValue(state, kStateTime, runStartTime);
                WriteLog(u"Updated completed");
                SaveWithConfigFolder(state);
                vl::PostUpdaterFinished(window, vl::kTextUpdated, false);
                return Completed;
            }
            platform::SleepMs(kTurnPauseMs);
            if (Aborted()) break;
        }
    }
    SaveWithConfigFolder(state);
    return Completed;
}

}  // namespace vl
