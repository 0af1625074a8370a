#include <cstdint>
#include <set>
#include <vector>

#include "engine/digest.h"
#include "engine/download_workers.h"
#include "engine/file_scan.h"
#include "engine/manifest.h"
#include "engine/patch_fetch.h"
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

bool RefuseEntry(UpdateRun& run, const char16_t* why, const std::u16string& path) {
    const std::u16string text = LogText(why, path);
    WriteLog(u"%s", text);
    run.Fail(vl::kTextCantDownload, text);
    return false;
}

// The transfer of a listed file failed. One that the run stopped itself,
// because another had failed already, is no failure of its own, nor is one
// that an unattended run's stop request cut (Ctrl-C): nothing is told. The
// window's Abort still reads as the failure of the download it cut.
bool TransferFailed(UpdateRun& run, const TransferOutcome& outcome, const std::u16string& file) {
    if (outcome.code == kDownloadStopped &&
        (run.FailedUnasked() || (run.Kind() == RunKind::Unattended && run.StopRequested()))) {
        return false;
    }
    LogDownloadError(outcome);
    run.Fail(vl::kTextCantDownload, outcome, file);
    return false;
}

// One queued entry: its folder, then (unless it only stands for a folder) its
// staged download, checked and put in place, or, given `waiting`, left there
// once verified. Given `line`, its progress goes through the line that the
// downloads at once share. False when the run must end with a failure.
bool DealWithEntry(UpdateRun& run, PatchFetcher& patches, const PendingFile& entry,
                   const TransferLimits& limits, std::set<std::u16string>* touched,
                   std::vector<StagedBody>* waiting = nullptr, SharedLine* line = nullptr) {
    // Nothing is written through a link, wherever it points.
    const size_t cut = entry.relativePath.find_last_of(u'\\');
    if (platform::IsLinkOnPath(entry.relativePath) ||
        (cut != std::u16string::npos &&
         !platform::CreateFolderChainInside(entry.relativePath.substr(0, cut)))) {
        return RefuseEntry(run, u"Refusing %s: a symbolic link, or no folder, on its path",
                           entry.relativePath);
    }
    NoteFolders(touched, entry.relativePath);
    UpdateObserver& observer = run.Observer();
    if (IsPlaceholderPath(entry.relativePath)) {
        observer.Steps(0, 1);
        return true;
    }
    TransferLimits fetchLimits = limits;
    std::uint64_t download = 0;
    if (line != nullptr) {
        download = line->Start(entry.relativePath);
        fetchLimits.report = [line, download](std::uint64_t total, std::uint64_t received) {
            return line->Report(download, total, received) ? 0 : 1;
        };
    } else {
        observer.FileStarted(entry.relativePath, kFileShown);
        // The window's answer stops it, or its silence while it stops the run.
        fetchLimits.report = [&observer](std::uint64_t total, std::uint64_t received) {
            return observer.Bytes(total, received) ? 0 : 1;
        };
    }
    StagedBody verified;
    StagedBody* const keep = waiting != nullptr ? &verified : nullptr;
    const PatchJob job{entry.relativePath, entry.installedDigest, entry.relativePath, entry.digest};
    std::optional<StagedResult> fetched = patches.Fetch(job, fetchLimits, keep);
    if (!fetched) {
        WriteLog(u"Downloading %s", entry.relativePath);
        fetched = run.Servers().FetchFile(FileUrl({}, entry.relativePath), entry.relativePath,
                                          entry.digest, fetchLimits, keep);
    }
    if (line != nullptr) line->End(download);
    switch (fetched->outcome) {
        case StagedOutcome::Ok:
            observer.FilePlaced(entry.relativePath, fetched->bytes);
            return true;
        case StagedOutcome::Verified:
            waiting->push_back(std::move(verified));
            return true;
        case StagedOutcome::DownloadFailed:
            return TransferFailed(run, fetched->transfer, entry.relativePath);
        case StagedOutcome::WrongDigest:
            return RefuseEntry(run, u"Downloaded %s does not have the digest listed in Update.txt",
                               entry.relativePath);
        default:
            return RefuseEntry(run, u"Can't put %s in place (in use, or a link)",
                               entry.relativePath);
    }
}

// The verified bodies a download worker gathered, flushed together and put
// in place in their order, each counted as a step once there.
bool PlaceWaiting(UpdateRun& run, std::vector<StagedBody>* waiting) {
    std::vector<std::pair<std::u16string, std::uint64_t>> bodies;
    for (const StagedBody& body : *waiting) bodies.emplace_back(body.target, body.bytes);
    size_t placed = 0;
    const StagedResult result = PlaceVerified(waiting, &placed);
    for (size_t i = 0; i < placed; ++i) {
        run.Observer().FilePlaced(bodies[i].first, bodies[i].second);
    }
    if (result.outcome == StagedOutcome::Ok) return true;
    if (result.outcome == StagedOutcome::DownloadFailed)
        return TransferFailed(run, result.transfer, bodies[placed].first);
    return RefuseEntry(run, u"Can't put %s in place (in use, or a link)", bodies[placed].first);
}

// The scan has finished and every entry it queued is in place.
UpdateResult Complete(UpdateRun& run, UpdateState& state, const std::u16string& runStartTime,
                      const std::set<std::u16string>& touched) {
    if (run.Queue().ScanIncomplete()) {
        // Lines after an unreadable file were never examined: this
        // is no completed update, and the next run must look again.
        run.Fail(vl::kTextCantHash, u"A listed file could not be read");
        return UpdateResult::Failed;
    }
    RemoveStagedLeftovers();
    PatchFetcher::RemoveStagedPatches();
    // Every file the state is about to call current is on the disk.
    FlushFolders(touched);
    platform::FaultPoint("folders-synced");
    SetStateValue(state, kStateDirty, u"false");
    SetStateValue(state, kStateTime, runStartTime);
    WriteLog(u"Updated completed");
    // The files are in place either way; unsaved, the state still says the
    // update is under way, so the next run examines every file again.
    if (!SaveUpdateStateDurably(state)) {
        WriteLog(u"Can't save Config\\Update.ini; the next run checks every file again");
    }
    platform::FaultPoint("done-saved");
    run.Observer().Finished(RunEnd{vl::kTextUpdated, false, {}});
    return UpdateResult::Completed;
}

// The download loop, beside the scan, until both are done or stopped.
UpdateResult DownloadQueued(UpdateRun& run, UpdateState& state, const std::u16string& runStartTime,
                            PatchFetcher& patches) {
    std::set<std::u16string> touched;
    if (run.Kind() == RunKind::Unattended) {
        TransferLimits limits;
        limits.reportEveryMs = kUnattendedReportMs;
        SharedLine line(run.Observer(), run.StopToken());
        const EntryWork work = [&](const PendingFile& entry, WorkerShare* share) {
            return DealWithEntry(run, patches, entry, limits, &share->touched, &share->verified,
                                 &line);
        };
        const SettleWork settle = [&](WorkerShare* share) {
            return PlaceWaiting(run, &share->verified);
        };
        const WorkersEnd end = [&] {
            // Each folder is walked once per run, not by every step of every file.
            const platform::KeptFolders kept;
            return RunDownloadWorkers(run.Queue(), run.StopToken(), work, settle, &touched);
        }();
        switch (end) {
            case WorkersEnd::Completed:
                return Complete(run, state, runStartTime, touched);
            case WorkersEnd::Failed:
                return UpdateResult::Failed;
            case WorkersEnd::NotStarted:
                WriteLog(u"Can't start the downloads: no thread could be started");
                run.Fail(vl::kTextCantStart, u"No thread could be started");
                return UpdateResult::Failed;
            case WorkersEnd::Aborted:
                break;
        }
    } else if (!run.StopRequested()) {
        for (;;) {
            PendingFile entry;
            const PendingWait next = run.Queue().Poll(&entry);
            if (next == PendingWait::Taken) {
                if (!DealWithEntry(run, patches, entry, TransferLimits{}, &touched)) {
                    return UpdateResult::Failed;
                }
            } else if (next == PendingWait::NoMore) {
                return Complete(run, state, runStartTime, touched);
            }
            platform::SleepMs(kTurnPauseMs);
            if (run.StopRequested()) break;
        }
    }
    if (!SaveUpdateStateDurably(state)) WriteLog(u"Can't save Config\\Update.ini");
    return UpdateResult::Completed;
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

void LogDownloadError(const TransferOutcome& outcome) {
    WriteLog(u"Download error %i", outcome.code);
}

UpdateResult ApplyUpdate(UpdateRun& run, UpdateState& state, const std::u16string& manifestDigest,
                         const std::u16string& runStartTime, const std::u16string& baseUrl) {
    SetStateValue(state, kStateHash, manifestDigest);
    SetStateValue(state, kStateDirty, u"true");

    ManifestReader reader;
    if (!reader.Open()) {
        run.Fail(vl::kTextCantOpenManifest, u"Update.txt could not be opened");
        return UpdateResult::Failed;
    }
    int lineCount = 0;
    bool replaceUpdater = false;
    std::u16string updaterDigest;
    std::u16string installedUpdaterDigest;
    ManifestPiece piece;
    while (reader.Read(&piece)) {
        ++lineCount;
        const ManifestLine line = SplitManifestLine(piece);
        if (!IsUpdaterLine(line)) continue;
        std::u16string localDigest;
        if (HashFile(kUpdaterFile, &localDigest) == HashFileResult::Ok &&
            localDigest != line.digest) {
            replaceUpdater = true;
            updaterDigest = line.digest;
            installedUpdaterDigest = localDigest;
        }
    }
    reader.Close();

    // Only an update (one per folder) fetches it: a leftover is a killed run's.
    RemoveStaged(kUpdaterNewFile);
    // Before the first installed file changes, the disk says that this
    // manifest is being applied: a run cut short anywhere after this point
    // is never taken for a finished one, whatever the server lists next.
    if (!SaveUpdateStateDurably(state)) {
        const std::u16string why = u"Can't save Config\\Update.ini; nothing was changed";
        WriteLog(u"%s", why);
        run.Fail(vl::kTextCantDownload, why);
        return UpdateResult::Failed;
    }
    platform::FaultPoint("dirty-saved");
    if (run.Servers().Count() == 0) run.Servers().Assign({ServerEntry{baseUrl, 0}});
    PatchFetcher patches(run.Servers(), manifestDigest, run.StopToken());
    if (replaceUpdater) {
        return ReplaceUpdater(
            run, PatchJob{kUpdaterFile, installedUpdaterDigest, kUpdaterNewFile, updaterDigest},
            patches);
    }

    run.Observer().Status(vl::kTextDownloadingFiles);
    run.Observer().Steps(lineCount, 0);
    run.Queue().Reset();
    if (!run.StartScan()) {
        // No scan would ever finish: the downloads would wait for it for ever.
        WriteLog(u"Can't start the file scan: no thread could be started");
        run.Fail(vl::kTextCantStart, u"No thread could be started");
        return UpdateResult::Failed;
    }
    return DownloadQueued(run, state, runStartTime, patches);
}

}  // namespace vl
