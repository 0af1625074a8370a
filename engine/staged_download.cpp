#include "engine/staged_download.h"

#include <cstdint>
#include <memory>

#include "engine/digest_beside.h"
#include "engine/staged_validator.h"
#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/path.h"
#include "runtime/log.h"
#include "runtime/program_file_rules.h"
#include "runtime/program_files.h"

namespace vl {

namespace {

// The file layer makes staged programs executable by this very mark.
static_assert(std::u16string_view(kTemporaryMark) == u".vltmp");

constexpr size_t kLeftoverBlock = 1 << 20;

// Below this a cut body is fetched whole again: its validator would cost the
// creation and removal of a file, more than what a resume could save.
constexpr std::int64_t kSmallestResumable = 64 * 1024;

// Failures after which the staged part is worth nothing: the server no
// longer has the file, the disk is full, the body is too long or garbled.
// After any other (a cut connection, a stall, an abort, no server at all)
// a part with its validator waits for the next run.
bool DropsThePart(int downloadCode) {
    return downloadCode == kDownloadHttpError || downloadCode == kDownloadWriteError ||
           downloadCode == kDownloadTooLarge || downloadCode == kDownloadBadEncoding;
}

// The bytes a cut run left, fed to the digest; false when there are none.
bool TakeLeftover(const std::u16string& stagedPath, DigestBeside* digest, std::uint64_t* size) {
    const platform::File file = platform::File::OpenForReading(stagedPath);
    if (!file.IsOpen()) return false;
    std::unique_ptr<char[]> block(new char[kLeftoverBlock]);
    *size = 0;
    size_t got = 0;
    do {
        if (!file.Read(block.get(), kLeftoverBlock, &got)) return false;
        digest->Prefix(block.get(), got);
        *size += got;
    } while (got == kLeftoverBlock);
    return *size > 0;
}

// The complete body against its digest; a wrong one is removed.
StagedOutcome Verify(std::u16string_view target, const std::u16string* expectedDigest,
                     bool digested, const std::u16string& received) {
    platform::FaultPoint("staged", target);
    if (expectedDigest != nullptr && (!digested || received != *expectedDigest)) {
        RemoveStaged(target);
        return StagedOutcome::WrongDigest;
    }
    return StagedOutcome::Ok;
}

// A running program cannot be renamed over, but it can be moved aside: the
// console companion runs while the updater it started places its new copy.
// For a moment there is no companion; the updater itself never misses.
bool SwapRunningCompanion(const std::u16string& stagedPath, std::u16string_view target) {
    if (FoldRelativePath(target) != FoldRelativePath(kConsoleCompanionFile)) return false;
    platform::DeleteFileInside(kConsoleCompanionOldFile);
    if (!platform::MoveFileReplacing(target, kConsoleCompanionOldFile)) return false;
    if (platform::MoveFileReplacing(stagedPath, target)) return true;
    platform::MoveFileReplacing(kConsoleCompanionOldFile, target);
    return false;
}

// The verified, flushed body, renamed over the target.
StagedOutcome PutInPlace(std::u16string_view target) {
    const std::u16string stagedPath = StagedPath(target);
    if (!platform::MoveFileReplacing(stagedPath, target) &&
        !SwapRunningCompanion(stagedPath, target)) {
        platform::DeleteFileInside(stagedPath);
        return StagedOutcome::CannotPlace;
    }
    platform::FaultPoint("placed", target);
    return StagedOutcome::Ok;
}

StagedResult FetchOnce(const std::string& url, std::u16string_view target,
                       const std::u16string* expectedDigest, const TransferLimits& limits,
                       const StagedCheck& check, bool resumable, StagedBody* verified) {
    const std::u16string stagedPath = StagedPath(target);
    // Opened once the leftover is read; until then nothing starts its writeback.
    platform::File staged;
    auto digest = std::make_unique<DigestBeside>(WritebackOf(staged));
    RangeRequest range;
    // Unread, a tag may be there; read, only one that is there is removed.
    const KeptTag tag = resumable ? ReadKeptTag(target) : KeptTag{true, false, {}};
    bool tagged = tag.present;
    range.validator = tag.validator;
    const bool resuming = tag.usable && TakeLeftover(stagedPath, digest.get(), &range.from);
    if (!resuming) {
        if (tagged) RemoveValidator(target);
        tagged = false;
        range = RangeRequest();
        digest = std::make_unique<DigestBeside>(WritebackOf(staged));
    }
    // Held from its creation to its rename: another process of ours (a check
    // beside an update) can neither empty it nor rename it meanwhile. A
    // leftover that cannot be continued is emptied here and reused.
    staged = resuming ? platform::File::OpenToContinue(stagedPath)
                      : platform::File::CreateAlways(stagedPath);
    std::uint64_t size = 0;
    if (!staged.IsOpen() || (resuming && (!staged.GetSize(&size) || size != range.from))) {
        return {StagedOutcome::DownloadFailed, FailedBeforeTransfer(kCannotCreateTarget)};
    }
    bool partRefused = false;
    std::uint64_t bodyBytes = resuming ? range.from : 0;
    long status = 0;
    std::string changeValidator;
    range.onHead = [&](const ResponseHead& head) {
        status = head.status;
        changeValidator = head.ChangeValidator();
        if (resuming && head.ContinuesAt(range.from)) return true;
        if (resuming) {
            // Not the part asked for: the whole file, as it is now, or nothing.
            RemoveValidator(target);
            tagged = false;
            if (head.status == 206 || !staged.Empty()) {
                partRefused = true;
                return false;
            }
            digest = std::make_unique<DigestBeside>(WritebackOf(staged));
            bodyBytes = 0;
        }
        const std::string validator = head.Validator();
        const bool small = head.contentLength >= 0 && head.contentLength < kSmallestResumable;
        if (resumable && !small && !validator.empty()) {
            tagged = true;
            WriteValidator(target, validator);
        }
        return true;
    };
    TransferLimits request = limits;
    // Without a resume the range asks for nothing and only its head observer counts.
    request.range = &range;
    int blocks = 0;
    StagedResult result;
    result.transfer = DownloadToFile(url, staged, request, [&](const char* data, size_t bytes) {
        digest->Update(data, bytes);
        bodyBytes += bytes;
        // The first block is written: a cut now leaves a part.
        if (++blocks == 2) platform::FaultPoint("receiving", target);
    });
    // The digest's thread is done with the file before anything closes it.
    std::u16string arrived;
    const bool digested = result.transfer.Ok() && digest->Finish(&arrived);
    digest.reset();
    if (!result.transfer.Ok()) {
        staged.Close();
        if (resuming && (partRefused || result.transfer.code == kDownloadHttpError)) {
            // A range the server will not serve (416), or not as asked: start over.
            RemoveStaged(target);
            return FetchOnce(url, target, expectedDigest, limits, check, resumable, verified);
        }
        std::string kept;
        if (!resumable || DropsThePart(result.transfer.code) || !ReadValidator(target, &kept)) {
            RemoveStaged(target);
        }
        result.outcome = StagedOutcome::DownloadFailed;
        return result;
    }
    if (tagged) RemoveValidator(target);
    result.validator = std::move(changeValidator);
    if (status == 304) {
        // Nothing came, and nothing is to be replaced. Unasked, it is no
        // answer: an empty body in place of the file would be taken for it.
        staged.Close();
        platform::DeleteFileInside(stagedPath);
        if (limits.heldValidator.empty()) {
            FailureFacts facts;
            facts.code = kDownloadHttpError;
            facts.detail =
                "the server answered HTTP 304 (not modified) to a request for the whole file";
            result.transfer =
                TransferOutcome{facts.code, status, 0, DescribeTransferFailure(facts)};
            result.outcome = StagedOutcome::DownloadFailed;
            return result;
        }
        result.outcome = StagedOutcome::NotModified;
        return result;
    }
    result.bytes = bodyBytes;
    result.outcome = Verify(target, expectedDigest, digested, arrived);
    if (result.outcome != StagedOutcome::Ok) return result;
    if (digested) result.digest = std::move(arrived);
    if (verified != nullptr) {
        // A body that waits for its turn is flushed with the others of its turn.
        *verified = StagedBody{std::move(staged), std::u16string(target), bodyBytes};
        result.outcome = StagedOutcome::Verified;
        return result;
    }
    if (check && (!staged.AllowReaders() || !check(stagedPath))) {
        platform::DeleteFileInside(stagedPath);
        result.outcome = StagedOutcome::Refused;
        return result;
    }
    // Flushed only once it is to replace the target: a refused body, or a
    // 304, costs no flush.
    if (!staged.FlushToDisk()) {
        result.transfer = FailedFlush(staged);
        staged.Close();
        RemoveStaged(target);
        result.outcome = StagedOutcome::DownloadFailed;
        return result;
    }
    result.outcome = PutInPlace(target);
    return result;
}

}  // namespace

DigestBeside::Progress WritebackOf(const platform::File& file) {
    return [&file, started = std::uint64_t{0}](std::uint64_t digested) mutable {
        if (digested - started < kWritebackStep) return;
        file.StartFlush(started, digested - started);
        started = digested;
    };
}

std::u16string StagedPath(std::u16string_view target) {
    return std::u16string(target) + kTemporaryMark;
}

void RemoveStaged(std::u16string_view target) {
    RemoveValidator(target);
    platform::DeleteFileInside(StagedPath(target));
}

StagedResult FetchStaged(const std::string& url, std::u16string_view target,
                         const std::u16string* expectedDigest, const TransferLimits& limits,
                         const StagedCheck& check, StagedBody* verified) {
    // Only a body with a digest to check may be pieced together over runs.
    const bool resumable = expectedDigest != nullptr;
    StagedResult result =
        FetchOnce(url, target, expectedDigest, limits, check, resumable, verified);
    if (result.outcome != StagedOutcome::WrongDigest) return result;
    // A cache may hold a stale or damaged copy, or the kept part was not the
    // file's: once more, whole and past every cache, before giving up.
    WriteLog(u"%s does not have the listed digest; fetching it once more past any cache",
             std::u16string(target));
    TransferLimits fresh = limits;
    fresh.revalidate = true;
    return FetchOnce(url, target, expectedDigest, fresh, check, false, verified);
}

StagedResult PlaceVerified(std::vector<StagedBody>* bodies, size_t* placed) {
    for (const StagedBody& body : *bodies) body.file.StartFlush();
    *placed = 0;
    StagedResult result;
    for (StagedBody& body : *bodies) {
        if (result.outcome == StagedOutcome::Ok) {
            if (body.file.FlushToDisk()) {
                result.outcome = PutInPlace(body.target);
                if (result.outcome == StagedOutcome::Ok) ++*placed;
                continue;  // a body refused here has lost its staged file
            }
            result.transfer = FailedFlush(body.file);
            result.outcome = StagedOutcome::DownloadFailed;
        }
        body.file.Close();
        RemoveStaged(body.target);
    }
    bodies->clear();
    return result;
}

}  // namespace vl
