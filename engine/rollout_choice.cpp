#include "engine/rollout_choice.h"

#include <memory>

#include "engine/manifest_tag.h"
#include "engine/release_signature.h"
#include "engine/rollout_file.h"
#include "engine/server_list.h"
#include "engine/staged_download.h"
#include "engine/update_run.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "transfer/download.h"

namespace vl {

namespace {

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

// The rollout file at `path` read and parsed, for this channel; false with
// the refusal told unless `quiet`.
bool Readable(std::u16string_view path, const std::string& channel, const std::u16string& name,
              Rollout* rollout, bool quiet = false) {
    std::string text;
    std::string why;
    if (!ReadBoundedFile(path, kRolloutSizeLimit, &text)) {
        why = "it cannot be read";
    } else if (!ParseRollout(text, rollout, &why)) {
    } else if (rollout->channel != channel) {
        why = "it is for channel " + rollout->channel;
    }
    if (why.empty()) return true;
    if (!quiet) WriteLog(u"Rollout file refused: %s: %s", name, platform::FromUtf8(why));
    return false;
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
    const std::string url = platform::ToAnsi(baseUrl + name);
    // Past caches, so that a halt reaches every installation at its next
    // check; and asked with the validator of the copy at hand, so that an
    // unchanged file costs a 304 and no signature.
    TransferLimits limits{kRolloutSizeLimit, kManifestTransferSeconds, true};
    const std::u16string source = TagSourceOf(url);
    if (platform::ToUtf8(source) == StoredText(state, section, kChannelRolloutSource)) {
        limits.heldValidator = StoredText(state, section, kChannelRolloutTag);
    }
    Rollout rollout;
    std::int64_t signedTime = 0;
    const SignedFileRule rule{path, channel, false, false,
                              StoredSeconds(state, section, kChannelRolloutTime)};
    const StagedCheck accept = [&](const std::u16string& staged) {
        const SignatureVerdict verdict = AcceptReleaseSignature(baseUrl, rule, staged, now);
        if (!verdict.accepted) {
            WriteLog(u"%s", verdict.why);
            return false;
        }
        signedTime = verdict.signedTime;
        return Readable(staged, channel, name, &rollout);
    };
    platform::CreateFolder(kConfigFolder);
    StagedResult fetched = FetchStaged(url, kRolloutCopyFile, nullptr, limits, accept);
    // The copy at hand may be another channel's, kept since a change of
    // channel: then the whole file.
    if (fetched.outcome == StagedOutcome::NotModified &&
        !Readable(kRolloutCopyFile, channel, name, &rollout, true)) {
        limits.heldValidator.clear();
        fetched = FetchStaged(url, kRolloutCopyFile, nullptr, limits, accept);
    }
    if (fetched.outcome == StagedOutcome::DownloadFailed) {
        if (ServerUnreachable(fetched.transfer)) {
            *unreachable = fetched.transfer;
            return false;
        }
        if (fetched.transfer.httpStatus == 404) {
            platform::DeleteFileInside(kRolloutCopyFile);
            // A server without rollouts; one that drops a rollout file
            // moves no adopter back.
            if (!adopted.empty()) {
                WriteLog(u"%s is gone; staying on release %s", name, Short(adopted));
            }
            return true;
        }
        WriteLog(u"Rollout file refused: %s could not be fetched (Download error %i)", name,
                 fetched.transfer.code);
        return true;
    }
    choice->rolloutFile = true;
    if (fetched.outcome != StagedOutcome::Ok && fetched.outcome != StagedOutcome::NotModified) {
        return true;  // refused, and told
    }
    if (fetched.outcome == StagedOutcome::Ok) {
        choice->rolloutTag = fetched.validator;
        choice->rolloutSource = platform::ToUtf8(source);
    }
    choice->rolloutTime = signedTime;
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
    // A new copy without a validator: the next check fetches it whole.
    if (!choice.rolloutSource.empty() &&
        (StoredText(state, section, kChannelRolloutTag) != choice.rolloutTag ||
         StoredText(state, section, kChannelRolloutSource) != choice.rolloutSource)) {
        MergeStateValue(state, section, kChannelRolloutTag, choice.rolloutTag);
        MergeStateValue(state, section, kChannelRolloutSource, choice.rolloutSource);
    }
    if (!RecordNewerTime(state, section, kChannelRolloutTime, choice.rolloutTime)) {
        WriteLog(u"Can't save Config\\Update.ini");
    }
}

}  // namespace vl
