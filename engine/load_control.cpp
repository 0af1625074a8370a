#include "engine/load_control.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>

#include "engine/server_url.h"
#include "platform/ini_document.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "transfer/download.h"

namespace vl {

namespace {

constexpr long kTooManyRequests = 429;
constexpr long kServiceUnavailable = 503;

std::u16string DecimalText(std::int64_t value) { return platform::FromUtf8(std::to_string(value)); }

std::int64_t StoredNumber(const UpdateState& state, const char16_t* key) {
    const char16_t* value = state.document.GetValue(kBackoffSection, key, nullptr);
    std::int64_t number = 0;
    return value != nullptr && ParseWaitSeconds(value, &number) ? number : 0;
}

// Merged into the file as it is now: whatever else changed there since this
// run loaded it stays.
// True when there was one and it is gone.
bool RemoveStoredBackoff() {
    std::unique_ptr<UpdateState> onDisk = LoadUpdateState();
    if (!onDisk->document.SectionExists(kBackoffSection)) return false;
    onDisk->document.Delete(kBackoffSection, nullptr);
    if (SaveUpdateState(*onDisk)) return true;
    WriteLog(u"Can't save Config\\Update.ini");
    return false;
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t* year, int* month, int* day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    *month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

bool ParseWaitSeconds(std::u16string_view text, std::int64_t* seconds) {
    if (text.empty()) return false;
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        const int digit = c - u'0';
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    *seconds = value;
    return true;
}

std::int64_t ConfiguredJitterSeconds() {
    platform::IniDocument document;
    platform::PrepareIniDocument(document);
    platform::LoadIniFile(document, ServerIniPath());
    const char16_t* value = document.GetValue(kServerSection, kServerJitter, nullptr);
    if (value == nullptr || *value == u'\0') return 0;
    std::int64_t seconds = 0;
    if (ParseWaitSeconds(value, &seconds)) return seconds;
    WriteLog(u"Ignoring Jitter in Config\\Server.ini: not a whole number of seconds");
    return 0;
}

std::int64_t CapJitterSeconds(std::int64_t seconds) {
    if (seconds <= kLoadWaitCapSeconds) return seconds;
    WriteLog(u"Jitter of %i seconds capped at %i seconds", static_cast<long long>(seconds),
             static_cast<long long>(kLoadWaitCapSeconds));
    return kLoadWaitCapSeconds;
}

std::int64_t DrawSeconds(std::int64_t low, std::int64_t high) {
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device source;
        // A random device that is only a fixed sequence somewhere must still
        // not give every installation the same delays: the clock and the
        // generator's own address vary between processes.
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&source));
        const auto clock =
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        std::seed_seq seed{source(),
                           source(),
                           source(),
                           source(),
                           static_cast<unsigned>(address),
                           static_cast<unsigned>(clock),
                           static_cast<unsigned>(clock >> 32)};
        return std::mt19937_64(seed);
    }();
    if (high <= low) return low;
    const std::lock_guard<std::mutex> hold(lock);
    return std::uniform_int_distribution<std::int64_t>(low, high)(generator);
}

double WaitScale() {
    // Lets a test of a whole process see an hour's jitter pass in seconds; a
    // value that is no positive number leaves the waits as they are.
    static const double scale = [] {
        const char* text = std::getenv("VL_TEST_WAIT_SCALE");
        const double value = text != nullptr ? std::atof(text) : 0.0;
        return value > 0 ? value : 1.0;
    }();
    return scale;
}

std::int64_t BackoffSpanSeconds(int failures) {
    std::int64_t span = kFirstBackoffSeconds;
    for (int i = 1; i < failures && span < kLoadWaitCapSeconds; ++i) span *= 2;
    return span < kLoadWaitCapSeconds ? span : kLoadWaitCapSeconds;
}

bool IsServerTrouble(const TransferOutcome& cause) {
    if (cause.code == kDownloadHttpError) {
        return cause.httpStatus >= 500 || cause.httpStatus == kTooManyRequests;
    }
    switch (cause.code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return true;
        default:
            return false;
    }
}

BackoffGate ReadBackoff(std::int64_t now) {
    BackoffGate gate;
    std::unique_ptr<UpdateState> state = LoadUpdateState();
    if (!state->document.SectionExists(kBackoffSection)) return gate;
    gate.failures =
        static_cast<int>(std::min<std::int64_t>(StoredNumber(*state, kBackoffFailures), INT32_MAX));
    gate.notBefore = StoredNumber(*state, kBackoffNotBefore);
    if (gate.notBefore > now + kLoadWaitCapSeconds) {
        WriteLog(u"Ignoring the stored back-off: its time %s is more than a day ahead of the clock",
                 UtcTimeText(gate.notBefore));
        [[maybe_unused]] const bool removed = RemoveStoredBackoff();
        return BackoffGate{};
    }
    gate.wait = now < gate.notBefore;
    if (gate.wait) {
        gate.why = LogText(
            u"Backing off after failed attempts to reach the update server (%i in a row): next "
            u"try at %s, in %i seconds",
            gate.failures, UtcTimeText(gate.notBefore),
            static_cast<long long>(gate.notBefore - now));
    }
    return gate;
}

void RecordCheckFailure(const TransferOutcome& cause, std::int64_t now) {
    if (!IsServerTrouble(cause)) return;
    std::unique_ptr<UpdateState> onDisk = LoadUpdateState();
    const std::int64_t stored = StoredNumber(*onDisk, kBackoffFailures);
    const int failures = static_cast<int>(stored < 1000 ? stored + 1 : 1000);
    const std::int64_t span = BackoffSpanSeconds(failures);
    std::int64_t delay = DrawSeconds(span / 2, span);
    const bool asked = cause.retryAfterSeconds >= 0 && (cause.httpStatus == kTooManyRequests ||
                                                        cause.httpStatus == kServiceUnavailable);
    if (asked) {
        std::int64_t retryAfter = cause.retryAfterSeconds;
        if (retryAfter > kLoadWaitCapSeconds) {
            WriteLog(u"The server's Retry-After of %i seconds is capped at %i seconds",
                     static_cast<long long>(retryAfter),
                     static_cast<long long>(kLoadWaitCapSeconds));
            retryAfter = kLoadWaitCapSeconds;
        }
        if (retryAfter > delay) delay = retryAfter;
    }
    const std::int64_t notBefore = now + delay;
    onDisk->document.SetValue(kBackoffSection, kBackoffFailures, DecimalText(failures).c_str());
    onDisk->document.SetValue(kBackoffSection, kBackoffNotBefore, DecimalText(notBefore).c_str());
    // Without a Config folder nothing is stored, and the next run tries again.
    if (!SaveUpdateState(*onDisk)) {
        WriteLog(u"Can't save Config\\Update.ini");
        return;
    }
    WriteLog(
        u"Backing off for %i seconds after %i failed attempts in a row%s: no scheduled run "
        u"contacts the server before %s",
        static_cast<long long>(delay), failures,
        asked ? u" (the server's Retry-After counted)" : u"", UtcTimeText(notBefore));
}

void ClearBackoff(UpdateState& state) {
    if (state.document.SectionExists(kBackoffSection)) {
        state.document.Delete(kBackoffSection, nullptr);
    }
    if (RemoveStoredBackoff()) WriteLog(u"The server answered: back-off cleared");
}

std::u16string UtcTimeText(std::int64_t unixSeconds) {
    const std::int64_t days = (unixSeconds >= 0 ? unixSeconds : unixSeconds - 86399) / 86400;
    const std::int64_t secondOfDay = unixSeconds - days * 86400;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, &year, &month, &day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d UTC",
                  static_cast<long long>(year), month, day, static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return platform::FromUtf8(text);
}

}  // namespace vl
