// The tool's commands. Each returns the process's exit code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vl::publish {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // refused, failed, or differences found
inline constexpr int kExitUsage = 2;

// Writes <folder>/Update.txt and, with old release folders, the patches from
// them and their index <folder>/Update.d/patches.txt.
int RunPublish(const std::string& folder, const std::vector<std::string>& oldReleases);

// Compares <folder> with its Update.txt; every difference goes to standard
// output, one per line.
int RunVerify(const std::string& folder);

// Writes <folder>/Update.txt.minisig, minisign's signature of its Update.txt,
// with the minisign secret key in keyFile (one made without a password), and
// Update.d/patches.txt.minisig when there is an index.
int RunSign(const std::string& keyFile, const std::string& folder);

// RunPublish, then signs the manifest and the index just written; the clock
// is checked against the folder's signature before anything is written.
int RunPublishAndSign(const std::string& keyFile, const std::string& folder,
                      const std::vector<std::string>& oldReleases);

// RunVerify, and the signature checked against the public key (the base64
// line of a minisign public key).
int RunVerifyWithSignature(const std::string& folder, const std::string& publicKey);

// A command on a server folder: a channel's release, or a step of a staged
// rollout of one (see engine/rollout_file.h for the server's layout).
struct ServerCommand {
    enum class Action { Channel, Start, Raise, Pause, Halt, Promote };
    Action action = Action::Channel;
    std::string keyFile;
    std::string channel = "stable";
    bool dryRun = false;
    std::vector<std::pair<std::string, std::string>> steps;  // when, percentage
    std::string server;
    std::string release;  // Channel and Start
    std::string percent;  // Start and Raise
};

// The words after the tool's name, when they begin with "channel" or
// "rollout"; false when they are no such command line.
bool ParseServerCommand(const std::vector<std::string>& words, ServerCommand* command);

int RunServerCommand(const ServerCommand& command);

}  // namespace vl::publish
