// What clients will do after a server command, in plain words on standard
// output, so that a publisher sees the effect before and after writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/rollout_file.h"

namespace vl::publish {

// A release published to a channel; `closed` is the rollout it closed, or null.
void SayChannelRelease(const std::string& channel, const std::string& digest, std::size_t files,
                       const Rollout* closed);

// A rollout as it now stands (active, paused or halted); `manifestDigest` is
// that of the channel's manifest, empty when there is none.
void SayRollout(const Rollout& rollout, const std::string& manifestDigest, std::int64_t now);

// A rollout's candidate made the channel's manifest.
void SayPromoted(const Rollout& rollout);

}  // namespace vl::publish
