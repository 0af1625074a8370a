// What a scheduled run (--check, --unattended) does before anything else
// that counts: it refuses a --jitter without a number, stays away from a
// server it is backing off from, and waits its jitter. All of it comes before
// the instance record is claimed, so that a window the user opens meanwhile
// is not held up by a run that is only waiting. Main thread.
#pragma once

#include "app/switches.h"

namespace vl {

// Exit code of a scheduled run that backs off (as for a busy folder: "try
// again later").
constexpr int kExitTryLater = 4;

// 0 when the run goes on; else the exit code it ends with: 1 for a refused
// --jitter or Ctrl-C or SIGTERM during the wait (--unattended only; a check
// keeps the signals' default actions), kExitTryLater while backing off.
int HoldOffScheduledRun(const Switches& switches, bool unattended);

}  // namespace vl
