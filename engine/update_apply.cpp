#include <cstdint>
#include <set>
#include <vector>

#include "engine/digest.h"
#include "engine/download_workers.h"
#include "engine/file_scan.h"
#include "engine/manifest.h"
#include "engine/release_signature.h"
#include "engine/shared_line.h"
#include "engine/self_replace.h"
#include "engine/staged_download.h"
#include "engine/update_run.h"
#include "engine/work_queue.h"
#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "runtime/updater_messages.h"
#include "transfer/download.h"

namespace vl {

namespace {

constexpr unsigned kTurnPauseMs = 100;
// The console's progress line needs no more; the window gets every report.
constexpr unsigned kUnattendedReportMs = 100;

bool Aborted() { return AbortRequested.load(std::memory_order_acquire); }

int Fail(platform::HWND window, const char16_t* text) {
    vl::PostUpdaterFinished(window, text, true);
    return Failed;
}

// Folders into which files were renamed, with every folder above them: each
// is synced once before the state may call the update done.
void NoteFolders(std::set<std::u16string>* folders, const std::u16string& relativePath) {
    std::u16string folder = relativePath;
    do {
        const size_t cut = folder.find_last_of(u'\\');
        folder = cut == std::u16string::npos ? u"." : folder.substr(0, cut);
    } while (folders->insert(folder).second && folder != u".");
}

void FlushFolders(const std::set<std::u16string>& folders) {
    for (const std::u16string& folder : folders) platform::FlushFolderToDisk(folder);
}

// What cut or killed runs left staged, with the validators of kept parts:
// beside listed files that are current now, and beside files that the
// manifest no longer lists, which no run would ever fetch again. The scan has
// ended and nothing of this run is staging; a check beside it stages only
// the manifest and its signature, which stay.
void RemoveStagedLeftovers() {
    const std::u16string mark = kTemporaryMark;
    const std::u16string tag = mark + u".tag";
    for (const std::u16string& path : platform::ListFilesInside()) {
        if (path == std::u16string(kManifestFile) + mark ||
            path == std::u16string(kSignatureFile) + mark) {
            continue;
        }
        if (path.ends_with(mark) || path.ends_with(tag)) platform::DeleteFileInside(path);
    }
}

bool RefuseEntry(platform::HWND window, const char16_t* why, const std::u16string& path) {
    WriteLog(why, path);
    vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
    return false;
}

// One queued entry: its folder, then (unless it only stands for a folder) its
// staged download, checked and put in place, or, given `waiting`, left there
// once verified. Given `line`, its progress goes through the line that the
// downloads at once share. False when the run must end with a failure.
bool DealWithEntry(platform::HWND window, const std::u16string& baseUrl, const PendingFile& entry,
                   const TransferLimits& limits, std::set<std::u16string>* touched,
                   std::vector<StagedBody>* waiting = nullptr, SharedLine* line = nullptr) {
    // Nothing is written through a link, wherever it points.
    const size_t cut = entry.relativePath.find_last_of(u'\\');
    if (platform::IsLinkOnPath(entry.relativePath) ||
        (cut != std::u16string::npos &&
         !platform::CreateFolderChainInside(entry.relativePath.substr(0, cut)))) {
        return RefuseEntry(window, u"Refusing %s: a symbolic link, or no folder, on its path",
                           entry.relativePath);
    }
    NoteFolders(touched, entry.relativePath);
    if (IsPlaceholderPath(entry.relativePath)) {
        vl::PostUpdaterStep(window, 0, 1);
        return true;
    }
    const std::string url = platform::ToAnsi(FileUrl(baseUrl, entry.relativePath));
    TransferLimits fetchLimits = limits;
    std::uint64_t download = 0;
    if (line != nullptr) {
        download = line->Start(entry.relativePath);
        fetchLimits.report = [line, download](std::uint64_t total, std::uint64_t received) {
            return line->Report(download, total, received);
        };
    } else {
        vl::PostUpdaterFile(window, entry.relativePath);
        if (window != 0) {
            fetchLimits.report = [window](std::uint64_t total, std::uint64_t received) {
                return SendProgress(window, total, received);
            };
        }
    }
    WriteLog(u"Downloading %s", entry.relativePath);
    StagedBody verified;
    const StagedResult fetched = FetchStaged(url, entry.relativePath, &entry.digest, fetchLimits,
                                             {}, waiting != nullptr ? &verified : nullptr);
    if (line != nullptr) line->End(download);
    switch (fetched.outcome) {
        case StagedOutcome::Ok:
            vl::PostUpdaterStep(window, 0, 1);
            return true;
        case StagedOutcome::Verified:
            waiting->push_back(std::move(verified));
            return true;
        case StagedOutcome::DownloadFailed:
            vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
            WriteLog(u"Download error %i", fetched.transfer.code);
            return false;
        case StagedOutcome::WrongDigest:
            return RefuseEntry(window,
                               u"Downloaded %s does not have the digest listed in Update.txt",
                               entry.relativePath);
        default:
            return RefuseEntry(window, u"Can't put %s in place (in use, or a link)",
                               entry.relativePath);
    }
}

// The verified bodies a download worker gathered, flushed together and put
// in place in their order, each counted as a step once there.
bool PlaceWaiting(platform::HWND window, std::vector<StagedBody>* waiting) {
    std::vector<std::u16string> targets;
    for (const StagedBody& body : *waiting) targets.push_back(body.target);
    size_t placed = 0;
    const StagedResult result = PlaceVerified(waiting, &placed);
    for (size_t i = 0; i < placed; ++i) vl::PostUpdaterStep(window, 0, 1);
    if (result.outcome == StagedOutcome::Ok) return true;
    if (result.outcome == StagedOutcome::DownloadFailed) {
        vl::PostUpdaterFinished(window, vl::kTextCantDownload, true);
        WriteLog(u"Download error %i", result.transfer.code);
        return false;
    }
    return RefuseEntry(window, u"Can't put %s in place (in use, or a link)", targets[placed]);
}

// The scan has finished and every entry it queued is in place.
int Complete(platform::HWND window, UpdateState& state, const std::u16string& runStartTime,
             const std::set<std::u16string>& touched) {
    if (ScanIncomplete.load(std::memory_order_relaxed)) {
        // Lines after an unreadable file were never examined: this
        // is no completed update, and the next run must look again.
        return Fail(window, vl::kTextCantHash);
    }
    RemoveStagedLeftovers();
    // Every file the state is about to call current is on the disk.
    FlushFolders(touched);
    platform::FaultPoint("folders-synced");
    SetStateValue(state, kStateDirty, u"false");
    SetStateValue(state, kStateTime, runStartTime);
    WriteLog(u"Updated completed");
    SaveUpdateStateDurably(state);
    platform::FaultPoint("done-saved");
    vl::PostUpdaterFinished(window, vl::kTextUpdated, false);
    return Completed;
}

// The download loop, beside the scan, until both are done or stopped.
int DownloadQueued(platform::HWND window, UpdateState& state, const std::u16string& runStartTime,
                   const std::u16string& baseUrl, RunPace pace) {
    std::set<std::u16string> touched;
    if (pace == kUnattendedPace) {
        TransferLimits limits;
        limits.reportEveryMs = kUnattendedReportMs;
        SharedLine line(window);
        const EntryWork work = [&](const PendingFile& entry, WorkerShare* share) {
            return DealWithEntry(window, baseUrl, entry, limits, &share->touched, &share->verified,
                                 &line);
        };
        const SettleWork settle = [&](WorkerShare* share) {
            return PlaceWaiting(window, &share->verified);
        };
        switch (RunDownloadWorkers(work, settle, &touched)) {
            case kWorkersCompleted:
                return Complete(window, state, runStartTime, touched);
            case kWorkersFailed:
                return Failed;
            case kWorkersNotStarted:
                WriteLog(u"Can't start the downloads: no thread could be started");
                return Fail(window, vl::kTextCantStart);
            default:
                break;
        }
    } else if (!Aborted()) {
        for (;;) {
            const bool scanFinished = ScanFinished.load(std::memory_order_acquire);
            PendingFile entry;
            if (TakePendingFile(&entry)) {
                if (!DealWithEntry(window, baseUrl, entry, TransferLimits{}, &touched)) {
                    return Failed;
                }
            } else if (scanFinished) {
                return Complete(window, state, runStartTime, touched);
            }
            platform::SleepMs(kTurnPauseMs);
            if (Aborted()) break;
        }
    }
    SaveUpdateStateDurably(state);
    return Completed;
}

}  // namespace

std::u16string FileUrl(const std::u16string& baseUrl, const std::u16string& relativePath) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string url = baseUrl;
    for (size_t i = 0; i < relativePath.size(); ++i) {
        const char16_t c = relativePath[i];
        if (c >= 0x80) {
            // The bytes of the name's UTF-8 form, escaped: the same request
            // whatever the code page, and a surrogate pair stays together.
            size_t end = i;
            while (end < relativePath.size() && relativePath[end] >= 0x80) ++end;
            for (const char byte : platform::ToUtf8(relativePath.substr(i, end - i))) {
                const auto b = static_cast<unsigned char>(byte);
                url += {u'%', kHex[b >> 4], kHex[b & 0xF]};
            }
            i = end - 1;
        } else if (c == u'\\') {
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
                const std::u16string& runStartTime, const std::u16string& baseUrl, RunPace pace) {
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
        if (HashFile(kUpdaterFile, &localDigest) == kHashOk && localDigest != line.digest) {
            replaceUpdater = true;
            updaterDigest = line.digest;
        }
    }
    reader.Close();

    // Only an update (one per folder) fetches it: a leftover is a killed run's.
    RemoveStaged(kUpdaterNewFile);
    // Before the first installed file changes, the disk says that this
    // manifest is being applied: a run cut short anywhere after this point
    // is never taken for a finished one, whatever the server lists next.
    if (!SaveUpdateStateDurably(state)) {
        WriteLog(u"Can't save Config\\Update.ini; nothing was changed");
        return Fail(window, vl::kTextCantDownload);
    }
    platform::FaultPoint("dirty-saved");
    if (replaceUpdater) return ReplaceUpdater(window, baseUrl, updaterDigest);

    vl::PostUpdaterStatus(window, vl::kTextDownloadingFiles);
    vl::PostUpdaterStep(window, lineCount, 0);
    ScanFinished.store(false, std::memory_order_relaxed);
    ScanIncomplete.store(false, std::memory_order_relaxed);
    ClearPendingFiles();
    platform::ThreadHandle scan =
        platform::BeginThread(&ScanFiles, reinterpret_cast<void*>(window));
    if (scan == nullptr) {
        // No scan would ever finish: the downloads would wait for it for ever.
        WriteLog(u"Can't start the file scan: no thread could be started");
        return Fail(window, vl::kTextCantStart);
    }
    ScanThread.store(scan, std::memory_order_release);

    return DownloadQueued(window, state, runStartTime, baseUrl, pace);
}

}  // namespace vl
