// Which manifest a check follows: its channel's, or the candidate of a
// staged rollout that this installation joined. Decided from the channel's
// signed rollout file on the manifest's server (see rollout_file.h), the
// installation's cohort and what it adopted before, all kept in
// Config\Update.ini. The file last accepted is kept in Config\Rollout.txt,
// and asked for again only when the server's has changed. A rollout file that is missing means no
// rollout; one that is refused is logged and changes nothing: an installation that adopted a
// candidate stays on it, any other follows its channel.
//
// Runs on the update run's thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/update_state.h"
#include "transfer/transfer_failure.h"

namespace vl {

// In section "Rollout": the installation's cohort, drawn once.
inline constexpr char16_t kRolloutSection[] = u"Rollout";
inline constexpr char16_t kRolloutCohort[] = u"Cohort";
// In the channel's section: the candidate adopted, and the signing time of
// the newest rollout file accepted.
inline constexpr char16_t kChannelCandidate[] = u"Candidate";
inline constexpr char16_t kChannelRolloutTime[] = u"RolloutTime";
// The server's validator of the copy kept in Config\Rollout.txt, and the
// digest of the URL it came from.
inline constexpr char16_t kChannelRolloutTag[] = u"RolloutTag";
inline constexpr char16_t kChannelRolloutSource[] = u"RolloutSource";

struct ManifestChoice {
    std::string channel;
    std::string candidate;         // the candidate's digest; empty: the channel's manifest
    bool joining = false;          // a candidate this installation did not adopt before
    bool adopted = false;          // the installation had adopted a candidate before this check
    std::int64_t rolloutTime = 0;  // the accepted rollout file's signing time, to record
    bool rolloutFile = false;      // the server holds one, so it keeps files by content
    std::string rolloutTag;        // a new copy's validator, to keep
    std::string rolloutSource;     // and its URL's digest; empty: the copy is unchanged

    // Below the base URL.
    std::string ManifestPath() const;
};

// Fills *choice for the server at baseUrl. False only when that server could
// not be reached for the rollout file (*unreachable says how): the next
// server is asked then.
[[nodiscard]] bool ChooseManifest(const std::u16string& baseUrl, const std::string& channel,
                                  UpdateState& state, std::int64_t now, ManifestChoice* choice,
                                  TransferOutcome* unreachable);

// The choice after a candidate that could not be had: the channel's
// manifest, for an installation that had not adopted it.
ManifestChoice ChannelManifestOf(const ManifestChoice& choice);

// Once the chosen manifest was accepted: the candidate adopted or left, and
// the rollout file's time, in the run's document and merged into the file.
void RecordChoice(UpdateState& state, const ManifestChoice& choice);

}  // namespace vl
