// Channels and staged rollouts on a plain static server. Everything lies
// below the server's Update.d/, which old updaters never ask for:
//
//   Update.d/channels/<name>/Update.txt (+ .minisig)  a channel's manifest
//   Update.d/channels/<name>/rollout.txt (+ .minisig) that channel's rollout
//   Update.d/rollout.txt (+ .minisig)                 the stable channel's rollout
//   Update.d/releases/<md5>.txt (+ .minisig)          a candidate manifest
//   Update.d/objects/<md5[0:2]>/<md5>                 every file, by content
//
// The stable channel's manifest stays the top-level Update.txt with the path
// tree beside it, which is all that old updaters see.
//
// A rollout file, LF after every line:
//
//   vellacor-rollout 1
//   channel <name>
//   candidate <md5 of the candidate manifest>
//   state active|paused|halted|closed
//   percent <P>
//   step <unix seconds> <P>        (none or more, in rising time)
//
// P is 0 to 100 with at most two decimals. The share in force is that of the
// last step whose time has come, else `percent`. An installation adopts the
// candidate while the state is active and its position for the candidate
// (from its own random cohort) lies below the share; an adopter keeps the
// candidate while the file names it and is not closed. Closed means the
// rollout is over (promoted, or passed by a newer release of the channel):
// everyone follows the channel's manifest.
//
// The trusted comment of a signed manifest names its channel
// ("channel:<name>"; none is stable), and a candidate's carries the field
// "candidate" too, so neither can pass for the other. Pure functions, any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/control_text.h"

namespace vl {

inline constexpr char kRolloutFormat[] = "vellacor-rollout 1";
inline constexpr char kStableChannel[] = "stable";
inline constexpr std::size_t kChannelNameMax = 32;
// Larger than any rollout file of a sensible schedule; a longer body is
// refused unread.
inline constexpr std::uint64_t kRolloutSizeLimit = 64 * 1024;
inline constexpr int kWholeShare = 10000;  // basis points of 100 %

inline constexpr char kChannelField[] = "channel:";
inline constexpr char kCandidateField[] = "candidate";

// 1 to 32 of a-z, 0-9 and '-', not starting with '-': a name that is safe
// as a folder of every server and in an INI section name.
bool IsChannelName(std::string_view name);

// Paths below the base URL, for a valid channel name and digest.
std::string ChannelManifestPath(std::string_view channel);
std::string RolloutPath(std::string_view channel);
std::string CandidatePath(std::string_view manifestDigest);
std::string ObjectPath(std::string_view digest);

enum class RolloutState { Active, Paused, Halted, Closed };

std::string_view RolloutStateName(RolloutState state);

struct RolloutStep {
    std::int64_t at = 0;  // unix seconds
    int share = 0;        // basis points
};

struct Rollout {
    std::string channel;
    std::string candidate;  // digest of the candidate manifest
    RolloutState state = RolloutState::Active;
    int share = 0;  // basis points, before the first step
    std::vector<RolloutStep> steps;
};

std::string RolloutText(const Rollout& rollout);

// False, with the reason in *why (for the log), when the text is no rollout
// file of this format; *rollout is then unspecified.
bool ParseRollout(std::string_view text, Rollout* rollout, std::string* why);

// "25", "12.5", "0.05": basis points as a percentage; and back, false for
// anything but 0 to 100 with at most two decimals.
std::string ShareText(int share);
bool ParseShare(std::string_view text, int* share);

int ShareAt(const Rollout& rollout, std::int64_t now);

// An installation's cohort: 16 lowercase hexadecimal digits, drawn once.
bool IsCohort(std::string_view text);
std::string NewCohort();

// Where the installation stands for this candidate, 0 to 9999: a hash, so
// that it stays for the candidate and differs from one candidate to the next.
int CohortPosition(std::string_view cohort, std::string_view candidate);

// Whether an installation that has not adopted the candidate does so now.
bool JoinsRollout(const Rollout& rollout, std::string_view cohort, std::int64_t now);

// The channel a signed manifest's trusted comment names, stable when none,
// and whether it was signed as a candidate.
std::string ChannelOf(std::string_view trustedComment);
bool IsCandidateSignature(std::string_view trustedComment);

}  // namespace vl
