// Load control for a fleet: what keeps a million installations from asking
// the update server at the same moment, and from asking it again at once
// when it is down or overloaded.
//
// Jitter: a scheduled run first waits a random time of at most the seconds
// given (--jitter=SECONDS, else "Jitter" in section "Server" of
// Config\Server.ini).
//
// Back-off: a scheduled run whose check could not reach the server, or was
// answered with 5xx or 429, stores in section "Backoff" of Config\Update.ini
// the number of such failures in a row ("Failures") and the time before
// which no scheduled run contacts the server ("NotBefore", unix seconds): 15
// minutes after the first failure, doubling after each further one, drawn
// from [d/2, d], never less than the server's Retry-After, at most a day. A
// check that gets the manifest clears it. Each change is merged into the
// file as it is at that moment, so nothing else there is undone.
//
// Called from the main thread or the run's thread, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/update_state.h"
#include "transfer/transfer_failure.h"

namespace vl {

inline constexpr char16_t kServerJitter[] = u"Jitter";
inline constexpr char16_t kBackoffSection[] = u"Backoff";
inline constexpr char16_t kBackoffFailures[] = u"Failures";
inline constexpr char16_t kBackoffNotBefore[] = u"NotBefore";

// The longest any wait of this kind may be: the jitter, the back-off, a
// Retry-After. A stored time further ahead than this came from a clock that
// has since been set back.
inline constexpr std::int64_t kLoadWaitCapSeconds = 24 * 60 * 60;
inline constexpr std::int64_t kFirstBackoffSeconds = 15 * 60;

// A whole number of seconds, digits only (a number too large for the type
// gives INT64_MAX). False for anything else, the empty text included.
bool ParseWaitSeconds(std::u16string_view text, std::int64_t* seconds);

// The jitter that Config\Server.ini asks for; 0 without one. A value that is
// no number of seconds is logged and counts as 0.
std::int64_t ConfiguredJitterSeconds();

// The jitter capped at kLoadWaitCapSeconds, logged when it is.
std::int64_t CapJitterSeconds(std::int64_t seconds);

// A uniformly random whole number in [low, high], from a generator seeded
// once from the system's random source.
std::int64_t DrawSeconds(std::int64_t low, std::int64_t high);

// The factor tests apply to every wait of load control (1 by default): the
// process takes it from VL_TEST_WAIT_SCALE. Logged times stay unscaled.
double WaitScale();

// The span d of the back-off after `failures` failures in a row: 15 minutes,
// doubled for each one after the first, at most a day.
std::int64_t BackoffSpanSeconds(int failures);

// Whether a failed transfer of the check is the server's trouble, which a
// later try may not meet: no connection, no answer, a cut or timed-out one,
// a 5xx or 429.
bool IsServerTrouble(const TransferOutcome& cause);

struct BackoffGate {
    bool wait = false;           // a scheduled run must not contact the server now
    int failures = 0;            // failures in a row stored
    std::int64_t notBefore = 0;  // unix seconds
    std::u16string why;          // when waiting: the line for the log and the console
};

// Reads the stored back-off against `now`. A time more than a day ahead is
// taken for a clock set back: logged, ignored and removed.
BackoffGate ReadBackoff(std::int64_t now);

// After a scheduled check that failed with `cause`: for the server's
// trouble, one more failure is stored with its NotBefore (logged); any other
// failure changes nothing.
void RecordCheckFailure(const TransferOutcome& cause, std::int64_t now);

// The server answered the check properly: the back-off goes, from the
// document the run holds (which it may save later) and from the file.
void ClearBackoff(UpdateState& state);

// "2026-12-17 03:45:12 UTC".
std::u16string UtcTimeText(std::int64_t unixSeconds);

}  // namespace vl
