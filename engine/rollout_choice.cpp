#include "engine/rollout_choice.h"

#include <memory>

#include "engine/release_signature.h"
#include "engine/rollout_file.h"
#include "engine/server_list.h"
#include "engine/update_run.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "transfer/download.h"

namespace vl {

namespace {

constexpr char16_t kRolloutStaged[] = u"Update.d\\rollout.txt.vltmp";

std::string StoredText(const UpdateState& state, const std::u16string& section,
                       const char16_t* key) {
    const char16_t* value = state.document.GetValue(section.c_str(), key, nullptr);
    return value == nullptr ? std::string() : platform::ToUtf8(value);
}

// Set in the run's document and in the file as it is on the disk now, so
// that nothing another run wrote meanwhile is undone.
void MergeStateValue(UpdateState& state, const std::u16string& section, const char16_t* key,
                     const std::string& value) {
    const std::u16string text = platform::FromUtf8(value);
    std::unique_ptr<UpdateState> onDisk = LoadUpdateState();
    for (UpdateState* document : {&state, onDisk.get()}) {
        if (value.empty()) {
            document->document.Delete(section.c_str(), key);
        } else {
            document->document.SetValue(section.c_str(), key, text.c_str());
        }
    }
    if (!SaveUpdateState(*onDisk)) WriteLog(u"Can't save Config\\Update.ini");
}

// The installation's cohort, drawn the first time a rollout asks for it.
std::string Cohort(UpdateState& state) {
    std::string cohort = StoredText(state, kRolloutSection, kRolloutCohort);
    if (IsCohort(cohort)) return cohort;
    cohort = NewCohort();
    MergeStateValue(state, kRolloutSection, kRolloutCohort, cohort);
    return cohort;
}

std::u16string Short(const std::string& digest) { return platform::FromUtf8(digest.substr(0, 8)); }

}  // namespace

std::string ManifestChoice::ManifestPath() const {
    return candidate.empty() ? ChannelManifestPath(channel) : CandidatePath(candidate);
}

bool ChooseManifest(const std::u16string& baseUrl, const std::string& channel, UpdateState& state,
                    std::int64_t now, ManifestChoice* choice, TransferOutcome* unreachable) {
    const std::u16string section = ChannelSection(channel);
    std::string adopted = StoredText(state, section, kChannelCandidate);
    if (!IsDigestText(adopted)) adopted.clear();
    *choice = ManifestChoice();
    choice->channel = channel;
    choice->adopted = !adopted.empty();
    // Whatever is refused below leaves the installation where it is.
    choice->candidate = adopted;

    const std::string path = RolloutPath(channel);
    const std::u16string name = platform::FromUtf8(path);
    if (!platform::CreateFolderChainInside(kServerFolder)) {
        WriteLog(u"Can't create the folder Update.d; %s is not read", name);
        return true;
    }
    // Past caches: a halt must reach every installation at its next check.
    const TransferLimits limits{kRolloutSizeLimit, kManifestTransferSeconds, true};
    const TransferOutcome fetched =
        DownloadFile(platform::ToAnsi(baseUrl + name), kRolloutStaged, limits);
    if (fetched.code != kDownloadOk) {
        platform::DeleteFileAt(kRolloutStaged);
        platform::RemoveEmptyFolder(kServerFolder);
        if (ServerUnreachable(fetched)) {
            *unreachable = fetched;
            return false;
        }
        if (fetched.httpStatus == 404) {
            // A server without rollouts; one that drops a rollout file
            // moves no adopter back.
            if (!adopted.empty()) {
                WriteLog(u"%s is gone; staying on release %s", name, Short(adopted));
            }
            return true;
        }
        WriteLog(u"Rollout file refused: %s could not be fetched (Download error %i)", name,
                 fetched.code);
        return true;
    }
    choice->rolloutFile = true;
    const SignedFileRule rule{path, channel, false, false,
                              StoredSeconds(state, section, kChannelRolloutTime)};
    const SignatureVerdict verdict = AcceptReleaseSignature(baseUrl, rule, kRolloutStaged, now);
    std::string text;
    const bool read = verdict.accepted && ReadBoundedFile(kRolloutStaged, kRolloutSizeLimit, &text);
    platform::DeleteFileAt(kRolloutStaged);
    platform::RemoveEmptyFolder(kServerFolder);
    if (!verdict.accepted) {
        WriteLog(u"%s", verdict.why);
        return true;
    }
    Rollout rollout;
    std::string why;
    if (!read) {
        why = "it cannot be read";
    } else if (!ParseRollout(text, &rollout, &why)) {
    } else if (rollout.channel != channel) {
        why = "it is for channel " + rollout.channel;
    }
    if (!why.empty()) {
        WriteLog(u"Rollout file refused: %s: %s", name, platform::FromUtf8(why));
        return true;
    }
    choice->rolloutTime = verdict.signedTime;
    const std::u16string release = Short(rollout.candidate);
    const std::u16string share = platform::FromUtf8(ShareText(ShareAt(rollout, now)));
    const std::u16string state16 = platform::FromUtf8(std::string(RolloutStateName(rollout.state)));
    if (rollout.state == RolloutState::Closed) {
        choice->candidate.clear();
        WriteLog(u"Rollout of release %s is closed; following the channel's release", release);
    } else if (adopted == rollout.candidate) {
        WriteLog(u"Rollout of release %s (%s, %s %%): this installation keeps it", release, state16,
                 share);
    } else if (JoinsRollout(rollout, Cohort(state), now)) {
        choice->candidate = rollout.candidate;
        choice->joining = true;
        WriteLog(u"Rollout of release %s (%s, %s %%): this installation takes part", release,
                 state16, share);
    } else {
        choice->candidate.clear();
        WriteLog(u"Rollout of release %s (%s, %s %%): this installation waits", release, state16,
                 share);
    }
    return true;
}

ManifestChoice ChannelManifestOf(const ManifestChoice& choice) {
    ManifestChoice channel = choice;
    channel.candidate.clear();
    channel.joining = false;
    return channel;
}

void RecordChoice(UpdateState& state, const ManifestChoice& choice) {
    const std::u16string section = ChannelSection(choice.channel);
    if (StoredText(state, section, kChannelCandidate) != choice.candidate) {
        MergeStateValue(state, section, kChannelCandidate, choice.candidate);
    }
    if (!RecordNewerTime(state, section, kChannelRolloutTime, choice.rolloutTime)) {
        WriteLog(u"Can't save Config\\Update.ini");
    }
}

}  // namespace vl
