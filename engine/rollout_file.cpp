/*
 * Reads, writes and evaluates the text that describes a staged rollout, and builds the server
 * paths around it. ParseRollout turns text into a Rollout with the small parsers above and below
 * it, and RolloutText writes the same form back. JoinsRollout then compares two numbers in basis
 * points: the position that CohortPosition hashes from cohort and candidate, and the share that
 * ShareAt finds for the given time. No state is shared between calls; apart from NewCohort, which
 * draws random digits, results depend on the arguments alone.
 */
#include "engine/rollout_file.h"

#include <charconv>
#include <random>

#include "engine/control_text.h"

namespace vl {

namespace {

bool ParseSeconds(std::string_view text, std::int64_t* value) {
    // Eighteen digits fit in a signed 64-bit number, so a text that passes here cannot overflow.
    // "0" passes, "007" does not.
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // from_chars takes a minus sign and stops at the first character that is no digit, so "-5"
    // falls to the sign test and "12x" to the comparison of ends. *value may be written even when
    // the answer is false.
    return error == std::errc() && end == text.data() + text.size() && *value >= 0;
}

// An empty text passes; IsCohort checks the length first.
bool IsLowerHex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The fields of a trusted comment, split at tabs.
bool HasField(std::string_view comment, std::string_view wanted, std::string_view* value) {
    while (true) {
        const std::size_t tab = comment.find('\t');
        // After the last tab, find gives npos and substr takes the rest, so the final field is
        // tested as well.
        const std::string_view field = comment.substr(0, tab);
        // The match is by prefix and the first one wins: with "channel:" wanted, the field
        // "channel:beta" gives "beta". What follows the prefix is left to the caller to judge.
        if (field.substr(0, wanted.size()) == wanted) {
            *value = field.substr(wanted.size());
            return true;
        }
        if (tab == std::string_view::npos) return false;
        comment.remove_prefix(tab + 1);
    }
}

// ParseRollout compares a file's state with the names of these values; a state added to the enum
// but not here could be written and never read back.
constexpr RolloutState kStates[] = {RolloutState::Active, RolloutState::Paused,
                                    RolloutState::Halted, RolloutState::Closed};

}  // namespace

bool IsChannelName(std::string_view name) {
    if (name.empty() || name.size() > kChannelNameMax || name[0] == '-') return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

std::string ChannelManifestPath(std::string_view channel) {
    if (channel == kStableChannel) return "Update.txt";
    return "Update.d/channels/" + std::string(channel) + "/Update.txt";
}

std::string RolloutPath(std::string_view channel) {
    if (channel == kStableChannel) return "Update.d/rollout.txt";
    return "Update.d/channels/" + std::string(channel) + "/rollout.txt";
}

std::string CandidatePath(std::string_view manifestDigest) {
    return "Update.d/releases/" + std::string(manifestDigest) + ".txt";
}

std::string ObjectPath(std::string_view digest) {
    return "Update.d/objects/" + std::string(digest.substr(0, 2)) + "/" + std::string(digest);
}

std::string_view RolloutStateName(RolloutState state) {
    switch (state) {
        case RolloutState::Active:
            return "active";
        case RolloutState::Paused:
            return "paused";
        case RolloutState::Halted:
            return "halted";
        case RolloutState::Closed:
            return "closed";
    }
    return {};
}

// 1250 gives 12 and 50, written "12.5" because a last zero is dropped; 5 gives 0 and 5, written
// "0.05". Expects a share that is not negative.
std::string ShareText(int share) {
    std::string text = std::to_string(share / 100);
    const int hundredths = share % 100;
    if (hundredths != 0) {
        text += '.';
        text += static_cast<char>('0' + hundredths / 10);
        if (hundredths % 10 != 0) text += static_cast<char>('0' + hundredths % 10);
    }
    return text;
}

bool ParseShare(std::string_view text, int* share) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view part =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // Three whole digits at most keep the sum small: even "999" comes to only 99900 before the
    // range check.
    if (whole.empty() || whole.size() > 3 || (whole.size() > 1 && whole[0] == '0')) return false;
    // A dot must be followed by one or two digits, so "12." is refused.
    if (dot != std::string_view::npos && (part.empty() || part.size() > 2)) return false;
    int value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    value *= 100;
    // The first decimal counts tens of basis points, the second ones: "12.5" is 1200 + 5 * 10 =
    // 1250.
    int scale = 10;
    for (const char c : part) {
        if (c < '0' || c > '9') return false;
        value += (c - '0') * scale;
        scale /= 10;
    }
    // "100.01" comes to 10001 and is refused here. *share is written only on success.
    if (value > kWholeShare) return false;
    *share = value;
    return true;
}

// Writes the lines in the order ParseRollout demands. Steps are neither sorted nor checked, so
// they must already rise in time for the text to be read back.
std::string RolloutText(const Rollout& rollout) {
    std::string text = std::string(kRolloutFormat) + "\nchannel " + rollout.channel +
                       "\ncandidate " + rollout.candidate + "\nstate " +
                       std::string(RolloutStateName(rollout.state)) + "\npercent " +
                       ShareText(rollout.share) + "\n";
    for (const RolloutStep& step : rollout.steps) {
        text += "step " + std::to_string(step.at) + ' ' + ShareText(step.share) + '\n';
    }
    return text;
}

bool ParseRollout(std::string_view text, Rollout* rollout, std::string* why) {
    *rollout = Rollout();
    const char* const kOrder[] = {nullptr, "channel", "candidate", "state", "percent"};
    std::size_t number = 0;
    for (const std::string_view line : ControlLines(text)) {
        ++number;
        if (number == 1) {
            if (line != kRolloutFormat) {
                *why = "its first line is not \"" + std::string(kRolloutFormat) + "\"";
                return false;
            }
            continue;
        }
        const std::vector<std::string_view> fields = ControlFields(line);
        const std::string where = "line " + std::to_string(number);
        if (number <= 4 && (fields.size() != 2 || fields[0] != kOrder[number - 1])) {
            *why = where + " is not \"" + kOrder[number - 1] + " <value>\"";
            return false;
        }
        if (number == 2) {
            if (!IsChannelName(fields[1])) {
                *why = "its channel name is not one of a-z, 0-9 and -";
                return false;
            }
            rollout->channel = fields[1];
        } else if (number == 3) {
            if (!IsDigestText(fields[1])) {
                *why = "its candidate is not an MD5 digest";
                return false;
            }
            rollout->candidate = fields[1];
        } else if (number == 4) {
            bool known = false;
            for (const RolloutState state : kStates) {
                if (fields[1] == RolloutStateName(state)) {
                    rollout->state = state;
                    known = true;
                }
            }
            if (!known) {
                *why = "its state is none of active, paused, halted and closed";
                return false;
            }
        } else if (number == 5) {
            if (fields.size() != 2 || fields[0] != "percent" ||
                !ParseShare(fields[1], &rollout->share)) {
                *why = where + " is no percentage from 0 to 100";
                return false;
            }
        } else {
            RolloutStep step;
            if (fields.size() != 3 || fields[0] != "step" || !ParseSeconds(fields[1], &step.at) ||
                !ParseShare(fields[2], &step.share)) {
                *why = where + " is not \"step <time> <percentage from 0 to 100>\"";
                return false;
            }
            // Equal times are refused too. ShareAt relies on this order when it stops at the first
            // step still to come.
            if (!rollout->steps.empty() && step.at <= rollout->steps.back().at) {
                *why = where + " is not later than the step before it";
                return false;
            }
            rollout->steps.push_back(step);
        }
    }
    // A text cut short has passed each check so far; only the count of lines shows that the
    // percentage is missing.
    if (number < 5) {
        *why = "it ends before its percentage";
        return false;
    }
    return true;
}

// With a share of 500 and steps to 2500 at time 100 and to 10000 at time 200, time 99 gives 500,
// and 100 to 199 give 2500.
int ShareAt(const Rollout& rollout, std::int64_t now) {
    int share = rollout.share;
    for (const RolloutStep& step : rollout.steps) {
        if (step.at > now) break;
        share = step.share;
    }
    return share;
}

bool IsCohort(std::string_view text) { return text.size() == 16 && IsLowerHex(text); }

std::string NewCohort() {
    std::random_device source;
    static const char kHex[] = "0123456789abcdef";
    std::string cohort;
    while (cohort.size() < 16) {
        unsigned value = source();
        // Each draw yields up to eight digits, lowest four bits first, so two draws fill the
        // sixteen that IsCohort asks for.
        for (int i = 0; i < 8 && cohort.size() < 16; ++i, value >>= 4) cohort += kHex[value & 0xF];
    }
    return cohort;
}

// Any change to this calculation moves installations to other positions, and so changes who joins
// a rollout already under way.
int CohortPosition(std::string_view cohort, std::string_view candidate) {
    // FNV-1a over "<cohort>:<candidate>", then a 64-bit finalizer so that the
    // low digits spread evenly.
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto add = [&hash](std::string_view text) {
        for (const char c : text) {
            // Where char is signed, a byte above 127 would otherwise be sign-extended and alter
            // the upper bits of the hash.
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3u;
        }
    };
    add(cohort);
    add(":");
    add(candidate);
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53u;
    hash ^= hash >> 33;
    return static_cast<int>(hash % kWholeShare);
}

// A share of 2500 admits positions 0 to 2499, so 0 admits none and 10000 everyone. Raising the
// share keeps those already below it. Outside the active state nobody joins, whatever the share.
bool JoinsRollout(const Rollout& rollout, std::string_view cohort, std::int64_t now) {
    return rollout.state == RolloutState::Active &&
           CohortPosition(cohort, rollout.candidate) < ShareAt(rollout, now);
}

std::string ChannelOf(std::string_view trustedComment) {
    std::string_view value;
    // Only a missing field means stable; "channel:" with nothing after it returns an empty name.
    if (!HasField(trustedComment, kChannelField, &value)) return kStableChannel;
    return std::string(value);
}

bool IsCandidateSignature(std::string_view trustedComment) {
    std::string_view value;
    // The empty remainder makes the prefix match exact: "candidate2" does not count.
    return HasField(trustedComment, kCandidateField, &value) && value.empty();
}

}  // namespace vl
