// A server folder as the server commands find it: the channel's manifest
// and rollout file, read and checked before anything is written, and the
// signed writes they make there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rollout_file.h"
#include "tools/publish/commands.h"
#include "tools/publish/server_write.h"
#include "tools/publish/signing.h"

namespace vl::publish {

struct Server {
    std::string root;  // absolute
    std::string channel;
    std::int64_t now = 0;
    SecretKey key;
    std::string manifestDigest;  // of the channel's manifest, empty when there is none
    bool hasRollout = false;
    Rollout rollout;
};

// Says why, adding that nothing was written; false.
bool Refuse(const std::string& text);

// Checks the channel's name, reads the key, finds the server folder (before
// the working directory changes) and reads the channel's manifest and
// rollout file. A rollout file that is there but is not this channel's is
// refused. False, having said why.
bool OpenServer(const ServerCommand& command, Server* server);

// Whether this key may sign the file at `relative` now: not when its
// signature there is this key's and dated later.
bool ClockAllows(const Server& server, const std::string& relative);

// Writes the signature of the bytes, then the bytes, at `relative`: the
// trusted comment carries `fields` after the file's name.
bool WriteSigned(const Server& server, ServerWriter* writer, const std::string& relative,
                 const std::string& bytes, const std::vector<std::string>& fields);

// The trusted comment's fields of a channel's manifest and of a candidate.
std::vector<std::string> ManifestFields(const std::string& channel);
std::vector<std::string> CandidateFields(const std::string& channel);

// A line of a manifest this tool wrote, "/" between names.
struct ListedFile {
    std::string digest;
    std::string path;
    bool folder = false;  // an empty folder, listed by its placeholder
};

// Reads the candidate the rollout names: its bytes must have the digest of
// its name, every line must be one this tool writes and every file must lie
// in Update.d/objects with its content. False, having said why.
bool ReadCandidate(const Server& server, std::string* bytes, std::vector<ListedFile>* files);

// Whether `share` text and the steps are valid, into *rollout.
bool ReadShares(const ServerCommand& command, std::int64_t now, Rollout* rollout);

}  // namespace vl::publish
