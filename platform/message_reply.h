// For the backends of messages.h only: the answer a sender of a message waits
// for. Any thread may call these.
#pragma once

#include <memory>

#include "platform/messages.h"

namespace platform {

std::shared_ptr<PendingReply> NewPendingReply();

// Waits at most timeoutMs for the answer. True with *result set when it came;
// false when the message was dropped or the time ran out, after which a late
// answer finds nobody waiting (only when giveUp is set).
// Whether the receiver gave the message up unanswered.
bool ReplyDropped(const std::shared_ptr<PendingReply>& reply);

bool AwaitReply(const std::shared_ptr<PendingReply>& reply, unsigned timeoutMs, bool giveUp,
                LRESULT* result);

}  // namespace platform
