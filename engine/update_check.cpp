#include <cstdint>
#include <utility>
#include <vector>

#include "engine/digest.h"
#include "engine/load_control.h"
#include "engine/manifest.h"
#include "engine/manifest_tag.h"
#include "engine/manifest_rules.h"
#include "engine/release_signature.h"
#include "engine/rollout_choice.h"
#include "engine/rollout_file.h"
#include "engine/server_list.h"
#include "engine/server_url.h"
#include "engine/staged_download.h"
#include "engine/update_run.h"
#include "platform/clock.h"
#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"
#include "transfer/transfer_failure.h"
#include "transfer/download.h"

namespace vl {

namespace {

std::u16string DecimalText(std::int64_t value) { return platform::FromUtf8(std::to_string(value)); }

// A manifest of a million lines takes under 100 MiB only with short paths;
// real ones are a few hundred KiB. The time bounds a slow but steady server.
// Routine checks let caches answer: the publisher's Cache-Control says how
// fresh a copy must be, and a body that fails its digest is still fetched
// again past every cache.
const TransferLimits kManifestLimits{16u << 20, kManifestTransferSeconds};

// The manifest as fetched: where it came from, and whether the copy at hand
// is still the server's.
struct FetchedManifest {
    std::u16string baseUrl;
    ManifestChoice choice;  // the channel's manifest or a rollout's candidate
    bool candidateRefused = false;
    ManifestTag tag;           // to keep once the manifest's digest is known
    bool notModified = false;  // the local Update.txt is the server's; tag.digest its digest
    // A cache may hold an older manifest than the signature fetched past it:
    // the check asks for one more fetch, past every cache.
    bool pastCaches = false;
    bool fetchPastCaches = false;
    std::uint64_t bytes = 0;  // of the body fetched, whose digest tag.digest holds
};

// The manifest from the server at fetched->baseUrl: asked for with the kept
// validator when it is this server's, then whole when the copy at hand is not
// what a 304 speaks of, and once more past every cache when the check found
// that its signature does not match what a cache may have kept. On
// NotModified the local Update.txt is held open for reading.
StagedResult FetchManifestFrom(FetchedManifest* fetched, platform::File* held,
                               const StagedCheck& check) {
    const std::string manifestUrl =
        platform::ToAnsi(fetched->baseUrl + platform::FromUtf8(fetched->choice.ManifestPath()));
    ManifestTag kept;
    TransferLimits limits = kManifestLimits;
    if (ReadManifestTag(&kept) && kept.source == TagSourceOf(manifestUrl)) {
        limits.heldValidator = kept.validator;
    }
    StagedResult staged = FetchStaged(manifestUrl, kManifestFile, nullptr, limits, check);
    if (staged.outcome == StagedOutcome::NotModified) {
        *held = platform::File::OpenForReading(kManifestFile);
        std::u16string digest;
        if (held->IsOpen() && HashFile(kManifestFile, &digest) == HashFileResult::Ok &&
            digest == kept.digest) {
            fetched->tag = kept;
            fetched->notModified = true;
            return staged;
        }
        held->Close();
        WriteLog(u"Update.txt is not the one the server's validator names; fetching it whole");
        RemoveManifestTag();
        limits.heldValidator.clear();
        staged = FetchStaged(manifestUrl, kManifestFile, nullptr, limits, check);
    }
    if (staged.outcome == StagedOutcome::Refused && fetched->fetchPastCaches) {
        WriteLog(
            u"Update.txt may come from a cache that holds an older one; fetching it once "
            u"more past any cache");
        fetched->pastCaches = true;
        limits.heldValidator.clear();
        limits.revalidate = true;
        staged = FetchStaged(manifestUrl, kManifestFile, nullptr, limits, check);
    }
    fetched->tag = ManifestTag{staged.validator, staged.digest, TagSourceOf(manifestUrl)};
    fetched->bytes = staged.bytes;
    return staged;
}

// Fetches Update.txt through a staged download, so that a failure leaves the
// old manifest, then holds it open for reading: while the run reads it, no
// other process of ours may replace it. With a tag for the copy at hand the
// server is asked only for a changed manifest. Returns false with the
// failure told.
bool FetchManifest(UpdateRun& run, UpdateState& state, FetchedManifest* fetched,
                   platform::File* held, const StagedCheck& check) {
    const UrlChoice url = GetUpdateBaseUrl();
    if (!url.refusal.empty()) {
        WriteLog(u"Download error %i", static_cast<int>(kDownloadBadUrl));
        run.Fail(vl::kTextCantConnect,
                 TransferOutcome{kDownloadBadUrl, 0, 0, platform::ToUtf8(url.refusal)});
        return false;
    }
    if (url.channel != kStableChannel) {
        WriteLog(u"Channel %s", platform::FromUtf8(url.channel));
    }
    ServerList& servers = run.Servers();
    std::vector<ServerEntry> list{ServerEntry{url.url, 0}};
    list.insert(list.end(), url.mirrors.begin(), url.mirrors.end());
    servers.Assign(std::move(list));
    // One server answers for the manifest, its signature (fetched by the
    // check from fetched->baseUrl) and its patch index: the first that can be
    // reached. An answer, a 404 or a refused body too, is final.
    StagedResult staged;
    for (size_t index = 0; index < servers.Count(); ++index) {
        const ServerEntry& server = servers.At(index);
        fetched->baseUrl = server.base;
        servers.SetManifestServer(index);
        const StagedCheck fromServer = [&](const std::u16string& stagedPath) {
            if (index > 0) WriteLog(u"Update.txt from %s", ServerName(server));
            return check(stagedPath);
        };
        TransferOutcome unreachable;
        if (!ChooseManifest(server.base, url.channel, state, platform::UnixTimeNow(),
                            &fetched->choice, &unreachable)) {
            staged = StagedResult();
            staged.outcome = StagedOutcome::DownloadFailed;
            staged.transfer = unreachable;
            if (index + 1 == servers.Count()) break;
            LogDownloadError(staged.transfer);
            continue;
        }
        fetched->candidateRefused = false;
        staged = FetchManifestFrom(fetched, held, fromServer);
        if (fetched->choice.joining && staged.outcome != StagedOutcome::NotModified &&
            staged.outcome != StagedOutcome::Ok &&
            (fetched->candidateRefused || (staged.outcome == StagedOutcome::DownloadFailed &&
                                           !ServerUnreachable(staged.transfer)))) {
            // A candidate that cannot be had is no reason to fail the check:
            // the installation stays on its channel's release.
            if (!fetched->candidateRefused) LogDownloadError(staged.transfer);
            WriteLog(u"The rollout's release %s cannot be had; following the channel's release",
                     platform::FromUtf8(fetched->choice.ManifestPath()));
            fetched->choice = ChannelManifestOf(fetched->choice);
            fetched->candidateRefused = false;
            fetched->pastCaches = false;
            fetched->fetchPastCaches = false;
            staged = FetchManifestFrom(fetched, held, fromServer);
        }
        if (staged.outcome == StagedOutcome::NotModified) {
            if (index > 0) WriteLog(u"Update.txt from %s", ServerName(server));
            return true;
        }
        if (staged.outcome != StagedOutcome::DownloadFailed || index + 1 == servers.Count() ||
            !ServerUnreachable(staged.transfer)) {
            break;
        }
        LogDownloadError(staged.transfer);
    }
    if (staged.outcome == StagedOutcome::DownloadFailed) {
        if (staged.transfer.code == kDownloadTooLarge) {
            WriteLog(u"Update.txt is larger than %i MiB",
                     static_cast<int>(kManifestLimits.maxBytes >> 20));
        }
        LogDownloadError(staged.transfer);
        run.Fail(vl::kTextCantConnect, staged.transfer);
        return false;
    }
    if (staged.outcome == StagedOutcome::Refused) return false;
    *held = platform::File::OpenForReading(kManifestFile);
    if (staged.outcome != StagedOutcome::Ok || !held->IsOpen()) {
        const std::u16string why =
            u"Can't put the new Update.txt in place: an update is reading it, or it is a link";
        WriteLog(u"%s", why);
        run.Fail(vl::kTextCantOpenManifest, why);
        return false;
    }
    return true;
}

}  // namespace

UpdateResult UpdateRun::Check() {
    // Every step below writes here: a folder that takes no file would fail
    // later as a download that never was, after a request made in vain.
    if (!platform::WorkingFolderTakesFiles()) {
        WriteLog(u"%s", vl::kTextFolderNotWritable);
        Fail(vl::kTextFolderNotWritable, platform::ModuleFolder());
        return UpdateResult::Failed;
    }
    const std::u16string runStartTime = DecimalText(platform::UnixTimeNow());
    WriteLog(u"Downloading Update.txt");
    observer_.Status(vl::kTextChecking);

    std::unique_ptr<UpdateState> state = LoadUpdateState();
    platform::FaultPoint("state-loaded");
    FetchedManifest fetched;
    const std::u16string& baseUrl = fetched.baseUrl;
    std::int64_t signedTime = 0;
    // Looked at before it replaces the manifest on disk: a body that is no
    // manifest, or that the publisher did not sign, never does.
    const StagedCheck accept = [&](const std::u16string& stagedPath) {
        if (IsNotAManifest(stagedPath)) {
            const std::u16string why = u"Update.txt from the server is not a manifest";
            WriteLog(u"%s", why);
            Fail(vl::kTextCantConnect, why);
            return false;
        }
        const ManifestChoice& choice = fetched.choice;
        if (!choice.candidate.empty()) {
            // Named by its digest in a signed rollout file: any other body is
            // not the candidate, whatever its signature says.
            // Read as the signature check reads it: our own writer still
            // holds the staged file, which keeps a hashing reader out on Windows.
            std::string bytes;
            DigestStream stream;
            std::u16string digest;
            const bool read = ReadBoundedFile(stagedPath, kManifestLimits.maxBytes, &bytes);
            if (read) stream.Update(bytes.data(), bytes.size());
            if (!read || !stream.Finish(&digest) ||
                digest != platform::FromUtf8(choice.candidate)) {
                const std::u16string why = u"Rollout refused: " +
                                           platform::FromUtf8(choice.ManifestPath()) +
                                           u" is not the release the rollout file names";
                WriteLog(u"%s", why);
                if (choice.joining) {
                    fetched.candidateRefused = true;
                } else {
                    Fail(vl::kTextCantConnect, why);
                }
                return false;
            }
        }
        SignedFileRule rule{choice.ManifestPath(), choice.channel, !choice.candidate.empty(), true,
                            0};
        if (choice.candidate.empty()) rule.newest = NewestAcceptedManifest(*state, choice.channel);
        const SignatureVerdict verdict =
            AcceptReleaseSignature(baseUrl, rule, stagedPath, platform::UnixTimeNow());
        if (!verdict.accepted && choice.joining &&
            (verdict.outcome != ReleaseSignature::NotMatching || fetched.pastCaches)) {
            WriteLog(u"%s", verdict.why);
            fetched.candidateRefused = true;
            return false;
        }
        if (!verdict.accepted) {
            if (verdict.outcome == ReleaseSignature::NotMatching && !fetched.pastCaches) {
                fetched.fetchPastCaches = true;
                return false;
            }
            WriteLog(u"%s", verdict.why);
            // The server's answer goes with the words: a busy server means back-off.
            TransferOutcome cause = verdict.transfer;
            cause.words = platform::ToUtf8(verdict.why);
            Fail(vl::kTextCantConnect, cause);
            return false;
        }
        signedTime = verdict.signedTime;
        platform::FaultPoint("signature-accepted");
        return true;
    };
    platform::File heldManifest;
    if (!FetchManifest(*this, *state, &fetched, &heldManifest, accept)) {
        // The window's user asked now: only scheduled runs back off.
        if (kind_ != RunKind::Window) RecordCheckFailure(FirstFailure(), platform::UnixTimeNow());
        return UpdateResult::Failed;
    }
    ClearBackoff(*state);
    // Only now that this manifest is the one in place: a later run must
    // refuse anything signed before it, even if this run goes no further.
    // A failure is logged there; the run goes on, and the next run that
    // sees this manifest records it.
    // A candidate's own time orders nothing: its rollout file's time does.
    if (fetched.choice.candidate.empty()) {
        [[maybe_unused]] const bool recorded =
            RecordSignedTime(*state, fetched.choice.channel, signedTime);
    }
    RecordChoice(*state, fetched.choice);
    Servers().SetFilesByContent(!fetched.choice.candidate.empty() ||
                                fetched.choice.channel != kStableChannel ||
                                fetched.choice.rolloutFile);

    std::u16string manifestDigest = fetched.tag.digest;
    if (!fetched.notModified) {
        // The digest taken as the body arrived is that of the file held now,
        // unless another process of ours put its own in place in between.
        std::uint64_t heldBytes = 0;
        if ((manifestDigest.empty() || !heldManifest.GetSize(&heldBytes) ||
             heldBytes != fetched.bytes) &&
            HashFile(kManifestFile, &manifestDigest) != HashFileResult::Ok) {
            RemoveManifestTag();
            Fail(vl::kTextCantHash, u"Can't calculate the digest of Update.txt");
            return UpdateResult::Failed;
        }
        // Without a validator the next check fetches the whole manifest.
        fetched.tag.digest = manifestDigest;
        if (fetched.tag.validator.empty()) {
            RemoveManifestTag();
        } else {
            WriteManifestTag(fetched.tag);
        }
    }

    if (GetStateValue(*state, kStateHash) == manifestDigest && !IsUpdateDirty(*state)) {
        observer_.Finished(RunEnd{vl::kTextNoUpdates, false, {}});
        WriteLog(u"No updates found");
        SetStateValue(*state, kStateTime, runStartTime);
        // Only the time of this check is lost: the next check sees the same.
        if (!SaveUpdateState(*state)) WriteLog(u"Can't save Config\\Update.ini");
        return UpdateResult::NoUpdates;
    }
    if (kind_ == RunKind::Check) {
        WriteLog(u"New version found");
        return UpdateResult::UpdateAvailable;
    }
    return ApplyUpdate(*this, *state, manifestDigest, runStartTime, baseUrl);
}

}  // namespace vl
