#include "engine/patch_fetch.h"

#include <utility>
#include <vector>

#include "engine/digest.h"
#include "engine/digest_beside.h"
#include "engine/minisign.h"
#include "engine/patch_decode.h"
#include "engine/release_signature.h"
#include "engine/staged_validator.h"
#include "engine/update_run.h"
#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "transfer/transfer_failure.h"

namespace vl {

namespace {

constexpr char16_t kIndexStaged[] = u"Update.d\\patches.txt.vltmp";
constexpr char16_t kIndexSignatureStaged[] = u"Update.d\\patches.txt.minisig.vltmp";
// As for the manifest's signature: above anything minisign writes.
constexpr std::uint64_t kIndexSignatureLimit = 16 * 1024;
// The decoder's window reaches no further back; a larger installed file
// comes whole.
constexpr std::uint64_t kLargestSource = std::uint64_t{1} << 31;

// The body at url, through a file staged below Update.d that is gone again
// on return. The download's code, kDownloadOk with *bytes filled.
int FetchSmall(const std::u16string& url, std::u16string_view staged, const TransferLimits& limits,
               std::string* bytes) {
    int code = DownloadFile(platform::ToAnsi(url), staged, limits).code;
    if (code == kDownloadOk && !ReadBoundedFile(staged, limits.maxBytes, bytes)) {
        code = kCannotCreateTarget;
    }
    platform::DeleteFileAt(staged);
    return code;
}

bool SignedByReleaseKey(const std::string& text, const std::string& signature) {
    MinisignPublicKey key;
    std::string comment;
    return ParseMinisignPublicKey(ReleasePublicKey(), &key) &&
           CheckMinisignSignature(signature, text, key, &comment) == SignatureCheck::Valid;
}

void LogFallback(const PatchJob& job, const std::u16string& why) {
    WriteLog(u"The patch for %s %s; downloading it whole", job.target, why);
}

StagedResult Stopped() {
    StagedResult result;
    result.outcome = StagedOutcome::DownloadFailed;
    result.transfer.code = kDownloadStopped;
    return result;
}

// The file made from the installed one and the fetched patch, into the
// file's staged name, checked and placed (or handed over in *verified) as a
// whole download would be; nothing when the whole file must come instead.
std::optional<StagedResult> MakeFromPatch(const PatchJob& job, const PatchEntry& entry,
                                          const std::u16string& local,
                                          const std::atomic<bool>& stop, StagedBody* verified) {
    platform::File patch = platform::File::OpenForReading(local);
    std::uint64_t patchSize = 0;
    if (!patch.IsOpen() || !patch.GetSize(&patchSize) || patchSize != entry.patchSize) {
        patch.Close();
        platform::DeleteFileInside(local);
        LogFallback(job, u"does not have its listed size");
        return std::nullopt;
    }
    PatchSource source;
    if (!LoadPatchSource(job.source, kLargestSource, &source)) {
        LogFallback(job, PatchResultText(PatchResult::SourceUnreadable));
        return std::nullopt;
    }
    RemoveStaged(job.target);
    platform::File staged = platform::File::CreateAlways(StagedPath(job.target));
    if (!staged.IsOpen()) return std::nullopt;  // the whole download tells why
    // Beside the decoder, as beside a download: the file is never read back.
    DigestBeside digest(WritebackOf(staged));
    const PatchSink sink = [&](const void* data, std::size_t size) {
        if (!staged.WriteAll(data, size)) return false;
        digest.Update(data, size);
        return true;
    };
    const PatchResult applied = ApplyPatch(source, patch, entry.targetSize, sink, &stop);
    source = PatchSource();
    patch.Close();
    std::u16string made;
    const bool digested = applied == PatchResult::Ok && digest.Finish(&made);
    digest.Abandon();
    if (!digested || made != job.digest) {
        staged.Close();
        RemoveStaged(job.target);
        if (applied == PatchResult::Stopped) return Stopped();
        // A patch that made something else is no use to any other path.
        platform::DeleteFileInside(local);
        LogFallback(job, applied != PatchResult::Ok
                             ? std::u16string(PatchResultText(applied))
                             : std::u16string(u"makes a file without the listed digest"));
        return std::nullopt;
    }
    platform::FaultPoint("patched", job.target);
    StagedBody body{std::move(staged), job.target, entry.targetSize};
    if (verified != nullptr) {
        *verified = std::move(body);
        StagedResult result;
        result.outcome = StagedOutcome::Verified;
        result.bytes = entry.targetSize;
        return result;
    }
    std::vector<StagedBody> bodies;
    bodies.push_back(std::move(body));
    size_t placed = 0;
    StagedResult result = PlaceVerified(&bodies, &placed);
    result.bytes = entry.targetSize;
    return result;
}

}  // namespace

PatchFetcher::PatchFetcher(ServerList& servers, std::u16string manifestDigest,
                           const std::atomic<bool>& stop)
    : servers_(servers), manifestDigest_(std::move(manifestDigest)), stop_(stop) {}

const PatchIndex* PatchFetcher::Index() {
    std::lock_guard<std::mutex> lock(indexLock_);
    if (indexTried_) return index_.get();
    indexTried_ = true;
    if (!platform::CreateFolderChainInside(kPatchStagingFolder)) {
        WriteLog(u"Can't create the folder Update.d\\patches; every file comes whole");
        return nullptr;
    }
    // Like the manifest: past caches, bounded in size and time, and cut by
    // the run's stop.
    TransferLimits limits{kPatchIndexSizeLimit, kManifestTransferSeconds, true};
    limits.report = [this](std::uint64_t, std::uint64_t) { return stop_.load() ? 1 : 0; };
    std::string text;
    // Never a mix of two releases: the index belongs to the manifest, and
    // comes from its server alone.
    const std::u16string& baseUrl = servers_.ManifestServer().base;
    const int download =
        FetchSmall(baseUrl + platform::FromUtf8(kPatchIndexPath), kIndexStaged, limits, &text);
    if (download == kDownloadTooLarge) {
        WriteLog(
            u"Patch index refused: Update.d/patches.txt is larger than %i MiB; every file "
            u"comes whole",
            static_cast<int>(kPatchIndexSizeLimit >> 20));
        return nullptr;
    }
    if (download != kDownloadOk) {
        WriteLog(u"No patch index (Download error %i); every file comes whole", download);
        return nullptr;
    }
    if (!ReleasePublicKey().empty()) {
        limits.maxBytes = kIndexSignatureLimit;
        std::string signature;
        const int signatureDownload =
            FetchSmall(baseUrl + platform::FromUtf8(kPatchIndexSignaturePath),
                       kIndexSignatureStaged, limits, &signature);
        if (signatureDownload != kDownloadOk || !SignedByReleaseKey(text, signature)) {
            WriteLog(
                u"Patch index refused: Update.d/patches.txt.minisig is missing or does not "
                u"match (Download error %i); every file comes whole",
                signatureDownload);
            return nullptr;
        }
    }
    auto index = std::make_unique<PatchIndex>();
    std::string why;
    if (!index->Parse(text, &why)) {
        WriteLog(u"Patch index refused: %s; every file comes whole", platform::FromUtf8(why));
        return nullptr;
    }
    if (platform::FromUtf8(index->ManifestDigest()) != manifestDigest_) {
        WriteLog(u"Patch index refused: it belongs to another Update.txt; every file comes whole");
        return nullptr;
    }
    WriteLog(u"Patch index: %i patches", static_cast<int>(index->Size()));
    index_ = std::move(index);
    return index_.get();
}

std::mutex& PatchFetcher::LockFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(locksLock_);
    std::unique_ptr<std::mutex>& entry = patchLocks_[name];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

std::optional<StagedResult> PatchFetcher::Fetch(const PatchJob& job, const TransferLimits& limits,
                                                StagedBody* verified) {
    if (job.installedDigest.empty() || job.installedDigest == job.digest) return std::nullopt;
    // A whole download that a cut run left goes on where it stopped.
    std::string kept;
    if (ReadValidator(job.target, &kept)) return std::nullopt;
    const PatchIndex* index = Index();
    if (index == nullptr) return std::nullopt;
    const std::string from = platform::ToUtf8(job.installedDigest);
    const std::string to = platform::ToUtf8(job.digest);
    const PatchEntry* entry = index->Find(from, to);
    // Only a patch clearly smaller than the file is worth its decoding.
    if (entry == nullptr || entry->patchSize > entry->targetSize - entry->targetSize / 5) {
        return std::nullopt;
    }
    const std::string name = PatchFileName(from, to);
    const std::u16string local =
        std::u16string(kPatchStagingFolder) + u"\\" + platform::FromUtf8(name);
    // One patch may serve several paths: one worker fetches it, the others
    // wait and use it.
    std::lock_guard<std::mutex> lock(LockFor(name));
    // No decoder reads a byte that the index does not vouch for: a patch
    // another run left is digested again before it is used.
    const std::u16string patchDigest = platform::FromUtf8(entry->patchDigest);
    std::u16string left;
    if (platform::PathExists(local) &&
        (HashFile(local, &left) != HashFileResult::Ok || left != patchDigest)) {
        platform::DeleteFileInside(local);
    }
    if (!platform::PathExists(local)) {
        WriteLog(u"Downloading %s as a patch of %i bytes", job.target,
                 static_cast<long long>(entry->patchSize));
        TransferLimits patchLimits = limits;
        patchLimits.maxBytes = entry->patchSize;
        const StagedResult fetched = servers_.FetchStaged(
            platform::FromUtf8(kPatchFolderPath + name), local, &patchDigest, patchLimits);
        if (fetched.transfer.code == kDownloadStopped) return fetched;
        if (fetched.outcome == StagedOutcome::WrongDigest) {
            LogFallback(job, u"does not have the digest the index lists");
            return std::nullopt;
        }
        if (fetched.outcome != StagedOutcome::Ok) {
            LogFallback(
                job, LogText(u"could not be fetched (Download error %i)", fetched.transfer.code));
            return std::nullopt;
        }
    }

    return MakeFromPatch(job, *entry, local, stop_, verified);
}

void PatchFetcher::RemoveStagedPatches() {
    const std::u16string prefix = std::u16string(kServerFolder) + u"\\";
    for (const std::u16string& path : platform::ListFilesInside()) {
        if (path.starts_with(prefix)) platform::DeleteFileInside(path);
    }
    platform::RemoveEmptyFolder(kPatchStagingFolder);
    platform::RemoveEmptyFolder(kServerFolder);
}

}  // namespace vl
