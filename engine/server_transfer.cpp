/*
 * Turns two optional values of the loaded Server.ini into the redirect and rate settings of the
 * transfers. ApplyServerTransferSettings asks one reader for each; a reader that meets a bad value
 * logs it and answers with the default, so nothing here fails a run. Both settings are handed over
 * on every call, defaults included.
 */
#include "engine/server_transfer.h"

#include <cstdint>
#include <string>

#include "engine/server_url.h"
#include "runtime/log.h"
#include "transfer/transfer_settings.h"

namespace vl {

namespace {

// Larger caps are no caps: 4 TiB a second.
constexpr std::uint64_t kLargestKiBps = 0xFFFFFFFFu;

// Digits only, no sign, blank or unit; false for anything else or a number
// above kLargestKiBps.
bool ParseKiBps(std::u16string_view text, std::uint64_t* kiBps) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
        // Checked after each digit, so the next multiplication cannot overflow however long the
        // text is: 4294967295 passes, 4294967296 is refused at its last digit.
        if (value > kLargestKiBps) return false;
    }
    *kiBps = value;
    return true;
}

bool ReadFollowRedirects(const platform::IniDocument& serverIni) {
    const std::u16string value = serverIni.GetValue(kServerSection, kServerFollowRedirects, u"");
    if (value == u"1") {
        WriteLog(u"Following redirects (FollowRedirects in Config\\Server.ini)");
        return true;
    }
    if (!value.empty() && value != u"0") {
        WriteLog(
            u"Ignored FollowRedirects in Config\\Server.ini: not 0 or 1; redirects are not "
            u"followed");
    }
    return false;
}

std::uint64_t ReadMaxKiBps(const platform::IniDocument& serverIni) {
    const std::u16string value = serverIni.GetValue(kServerSection, kServerMaxKiBps, u"");
    // Caught here because ParseKiBps refuses empty text, and a missing key would be logged as a
    // bad one.
    if (value.empty()) return 0;
    std::uint64_t kiBps = 0;
    if (!ParseKiBps(value, &kiBps)) {
        WriteLog(
            u"Ignored MaxKiBps in Config\\Server.ini: not a whole number of KiB a second; "
            u"transfers are not capped");
        return 0;
    }
    if (kiBps > 0) {
        WriteLog(u"Transfers receive at most %s KiB/s together (MaxKiBps in Config\\Server.ini)",
                 value);
    }
    return kiBps;
}

}  // namespace

void ApplyServerTransferSettings(const platform::IniDocument& serverIni) {
    SetFollowRedirects(ReadFollowRedirects(serverIni));
    // KiB to bytes: 512 becomes 524288, and 0 stays 0. The limit in ParseKiBps keeps the product
    // below 2^42.
    SetReceiveCap(ReadMaxKiBps(serverIni) * 1024);
}

}  // namespace vl
