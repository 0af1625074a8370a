// The command lines of the server commands:
//   channel --key K [--dry-run] SERVER_DIR CHANNEL RELEASE_DIR
//   rollout start --key K [--channel NAME] [--dry-run] [--step WHEN PERCENT]...
//           SERVER_DIR RELEASE_DIR PERCENT
//   rollout raise ... SERVER_DIR PERCENT
//   rollout pause|halt|promote ... SERVER_DIR
#include <cstddef>

#include "tools/publish/commands.h"

namespace vl::publish {

namespace {

using Action = ServerCommand::Action;

bool ActionOf(const std::vector<std::string>& words, Action* action, std::size_t* used) {
    if (words.empty()) return false;
    if (words[0] == "channel") {
        *action = Action::Channel;
        *used = 1;
        return true;
    }
    if (words[0] != "rollout" || words.size() < 2) return false;
    *used = 2;
    const std::string& verb = words[1];
    if (verb == "start") {
        *action = Action::Start;
    } else if (verb == "raise") {
        *action = Action::Raise;
    } else if (verb == "pause") {
        *action = Action::Pause;
    } else if (verb == "halt") {
        *action = Action::Halt;
    } else if (verb == "promote") {
        *action = Action::Promote;
    } else {
        return false;
    }
    return true;
}

std::size_t PositionalCount(Action action) {
    switch (action) {
        case Action::Channel:
        case Action::Start:
            return 3;
        case Action::Raise:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

bool ParseServerCommand(const std::vector<std::string>& words, ServerCommand* command) {
    std::size_t at = 0;
    if (!ActionOf(words, &command->action, &at)) return false;
    const Action action = command->action;
    bool channelGiven = false;
    std::vector<std::string> positional;
    for (; at < words.size(); ++at) {
        const std::string& word = words[at];
        const bool hasValue = at + 1 < words.size();
        if (word == "--dry-run") {
            command->dryRun = true;
        } else if (word == "--key" && hasValue && command->keyFile.empty()) {
            command->keyFile = words[++at];
            if (command->keyFile.empty()) return false;
        } else if (word == "--channel" && hasValue && !channelGiven && action != Action::Channel) {
            command->channel = words[++at];
            channelGiven = true;
        } else if (word == "--step" && at + 2 < words.size() && action == Action::Start) {
            command->steps.emplace_back(words[at + 1], words[at + 2]);
            at += 2;
        } else if (word.empty() || word[0] == '-') {
            return false;
        } else {
            positional.push_back(word);
        }
    }
    if (command->keyFile.empty() || positional.size() != PositionalCount(action)) return false;
    command->server = positional[0];
    if (action == Action::Channel) {
        command->channel = positional[1];
        command->release = positional[2];
    } else if (action == Action::Start) {
        command->release = positional[1];
        command->percent = positional[2];
    } else if (action == Action::Raise) {
        command->percent = positional[1];
    }
    return true;
}

}  // namespace vl::publish
