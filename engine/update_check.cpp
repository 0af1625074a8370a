#include "engine/digest.h"
#include "engine/manifest.h"
#include "engine/manifest_rules.h"
#include "engine/release_signature.h"
#include "engine/server_url.h"
#include "engine/staged_download.h"
#include "engine/update_run.h"
#include "platform/clock.h"
#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"
#include "transfer/download.h"

namespace vl {

namespace {

std::u16string DecimalText(std::int64_t value) { return platform::FromUtf8(std::to_string(value)); }

// A manifest of a million lines takes under 100 MiB only with short paths;
// real ones are a few hundred KiB. The time bounds a slow but steady server.
const TransferLimits kManifestLimits{16u << 20, kManifestTransferSeconds, true};

// Fetches Update.txt through a staged download, so that a failure leaves the
// old manifest, then holds it open for reading: while the run reads it, no
// other process of ours may replace it. Returns false with the failure told.
bool FetchManifest(platform::HWND window, std::u16string* baseUrl, platform::File* held,
                   const StagedCheck& check) {
    StagedResult staged{StagedOutcome::DownloadFailed, FailedBeforeTransfer(kDownloadBadUrl)};
    if (GetUpdateBaseUrl(baseUrl)) {
        staged = FetchStaged(platform::ToAnsi(*baseUrl + kManifestFile), kManifestFile, nullptr,
                             kManifestLimits, check);
    }
    const int code = staged.transfer.code;
    if (staged.outcome == StagedOutcome::DownloadFailed) {
        if (window != 0) vl::PostUpdaterFinished(window, vl::kTextCantConnect, true);
        if (code == kDownloadTooLarge) {
            WriteLog(u"Update.txt is larger than %i MiB",
                     static_cast<int>(kManifestLimits.maxBytes >> 20));
        }
        WriteLog(u"Download error %i", code);
        return false;
    }
    if (staged.outcome == StagedOutcome::Refused) return false;
    *held = platform::File::OpenForReading(kManifestFile);
    if (staged.outcome != StagedOutcome::Ok || !held->IsOpen()) {
        if (window != 0) {
            vl::PostUpdaterFinished(window, vl::kTextCantOpenManifest, true);
        }
        WriteLog(
            u"Can't put the new Update.txt in place: an update is reading it, or it is a "
            u"link");
        return false;
    }
    return true;
}

}  // namespace

int RunUpdate(platform::HWND window, RunPace pace) {
    const std::u16string runStartTime = DecimalText(platform::UnixTimeNow());
    WriteLog(u"Downloading Update.txt");
    if (window != 0) vl::PostUpdaterStatus(window, vl::kTextChecking);

    std::unique_ptr<UpdateState> state = LoadUpdateState();
    platform::FaultPoint("state-loaded");
    std::u16string baseUrl;
    std::int64_t signedTime = 0;
    // Looked at before it replaces the manifest on disk: a body that is no
    // manifest, or that the publisher did not sign, never does.
    const StagedCheck accept = [&](const std::u16string& stagedPath) {
        if (IsNotAManifest(stagedPath)) {
            FailNotAManifest(window);
            return false;
        }
        if (!AcceptReleaseSignature(window, baseUrl, stagedPath, *state, platform::UnixTimeNow(),
                                    &signedTime)) {
            return false;
        }
        platform::FaultPoint("signature-accepted");
        return true;
    };
    platform::File heldManifest;
    if (!FetchManifest(window, &baseUrl, &heldManifest, accept)) return Failed;
    // Only now that this manifest is the one in place: a later run must
    // refuse anything signed before it, even if this run goes no further.
    RecordSignedTime(*state, signedTime);

    std::u16string manifestDigest;
    if (HashFile(kManifestFile, &manifestDigest) != kHashOk) {
        if (window != 0) vl::PostUpdaterFinished(window, vl::kTextCantHash, true);
        return Failed;
    }

    if (GetStateValue(*state, kStateHash) == manifestDigest && !IsUpdateDirty(*state)) {
        if (window != 0) vl::PostUpdaterFinished(window, vl::kTextNoUpdates, false);
        WriteLog(u"No updates found");
        SetStateValue(*state, kStateTime, runStartTime);
        SaveUpdateState(*state);
        return NoUpdates;
    }
    if (window == 0) {
        WriteLog(u"New version found");
        return UpdateAvailable;
    }
    return ApplyUpdate(window, *state, manifestDigest, runStartTime, baseUrl, pace);
}

unsigned RunUpdateThread(void* window) {
    return static_cast<unsigned>(RunUpdate(reinterpret_cast<platform::HWND>(window)));
}

unsigned RunUnattendedUpdateThread(void* window) {
    TransferSession session;
    return static_cast<unsigned>(
        RunUpdate(reinterpret_cast<platform::HWND>(window), kUnattendedPace));
}

}  // namespace vl
