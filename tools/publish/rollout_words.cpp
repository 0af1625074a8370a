#include "tools/publish/rollout_words.h"

#include <cstdio>
#include <ctime>

namespace vl::publish {

namespace {

std::string Short(const std::string& digest) { return digest.substr(0, 8); }

std::string Share(int share) {
    std::string text = ShareText(share) + " %";
    // Counted out of the smallest round number that shows the share whole.
    if (share % 100 == 0) return text + " (about " + std::to_string(share / 100) + " of 100)";
    if (share % 10 == 0) return text + " (about " + std::to_string(share / 10) + " of 1000)";
    return text + " (about " + std::to_string(share) + " of 10000)";
}

std::string UtcText(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    const std::tm* parts = std::gmtime(&time);
    char text[32];
    if (parts == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", parts) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

std::string Rest(const std::string& manifestDigest) {
    if (manifestDigest.empty()) return "the rest stay as they are: the channel has no manifest yet";
    return "the rest stay on " + Short(manifestDigest) + ", the channel's manifest";
}

// Old updaters know only Update.txt, whatever a channel does.
std::string OldUpdaters(const std::string& channel, const std::string& manifestDigest) {
    if (channel != kStableChannel) {
        return "Updaters that know no channels never read this channel; they stay on Update.txt.";
    }
    if (manifestDigest.empty()) return "Updaters that know no channels read only Update.txt.";
    return "Updaters that know no channels read only Update.txt and stay on " +
           Short(manifestDigest) + ".";
}

void Say(const std::string& text) { std::printf("%s\n", text.c_str()); }

}  // namespace

void SayChannelRelease(const std::string& channel, const std::string& digest, std::size_t files,
                       const Rollout* closed) {
    Say("Channel " + channel + ": every installation that follows it moves to release " +
        Short(digest) + " (" + std::to_string(files) + " file" + (files == 1 ? "" : "s") +
        ") at its next check.");
    if (closed != nullptr) {
        Say("The rollout of release " + Short(closed->candidate) +
            " is closed: its adopters move to release " + Short(digest) + " too.");
    }
    if (channel == kStableChannel) {
        Say("Updaters that know no channels read Update.txt, which is this release, and move to "
            "it too.");
    } else {
        Say(OldUpdaters(channel, digest));
    }
}

void SayRollout(const Rollout& rollout, const std::string& manifestDigest, std::int64_t now) {
    const std::string head = "Channel " + rollout.channel + ": ";
    const std::string release = "release " + Short(rollout.candidate);
    const std::string share = Share(ShareAt(rollout, now));
    switch (rollout.state) {
        case RolloutState::Active:
            Say(head + "installations whose position for " + release + " is below " + share +
                " move to it at their next check; adopters so far keep it; " +
                Rest(manifestDigest) + ".");
            for (const RolloutStep& step : rollout.steps) {
                if (step.at > now)
                    Say("From " + UtcText(step.at) + ": below " + Share(step.share) + ".");
            }
            break;
        case RolloutState::Paused:
            Say(head + "the rollout of " + release + " is paused at " + share +
                ": no further installation moves to it; adopters so far keep it; " +
                Rest(manifestDigest) + ". `vellacor-publish rollout raise` goes on.");
            break;
        case RolloutState::Halted:
            Say(head + "the rollout of " + release +
                " is halted: no further installation moves to it; adopters so far keep it until "
                "a newer release is published to the channel (vellacor-publish channel), which "
                "moves them to that one; " +
                Rest(manifestDigest) + ".");
            break;
        case RolloutState::Closed:
            Say(head + "the rollout of " + release + " is closed: every installation follows " +
                "the channel's manifest.");
            break;
    }
    Say(OldUpdaters(rollout.channel, manifestDigest));
}

void SayPromoted(const Rollout& rollout) {
    Say("Channel " + rollout.channel + ": release " + Short(rollout.candidate) +
        " is now the channel's manifest and its rollout is closed: every installation that "
        "follows the channel moves to it at its next check; adopters already hold it and fetch "
        "nothing.");
    if (rollout.channel == kStableChannel) {
        Say("Updaters that know no channels read Update.txt, which is now this release, and move "
            "to it too.");
    } else {
        Say(OldUpdaters(rollout.channel, rollout.candidate));
    }
}

}  // namespace vl::publish
