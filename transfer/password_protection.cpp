/*
 * Turns a proxy password into the text kept for it and back. Storing takes UTF-16 units to bytes,
 * bytes to a sealed block, and the block to base64 behind the mark; reading undoes these steps in
 * reverse. Both directions build the mark from the platform's current scheme name, so text marked
 * with another scheme is refused before any decoding.
 */
#include "transfer/password_protection.h"

#include <atomic>

#include "platform/text.h"
#include "platform/user_secret.h"
#include "runtime/base64.h"
#include "runtime/log.h"

namespace vl {

namespace {

// A stored value that cannot be opened is read at every transfer: say so once.
std::atomic<bool> g_reportedUnopenable{false};

}  // namespace

std::u16string ProtectedMark() {
    std::u16string mark = kProtectedPrefix;
    for (const char* c = platform::UserSecretScheme(); *c != '\0'; ++c) {
        mark += static_cast<char16_t>(*c);
    }
    return mark + u":";
}

void WipeString(std::string& text) {
    // The wipe comes before clear(), which sets the size to zero and would leave the wipe nothing
    // to cover.
    platform::WipeSecret(text.data(), text.size());
    text.clear();
}

void WipeString(std::u16string& text) {
    platform::WipeSecret(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

bool ProtectProxyPassword(std::u16string_view password, std::u16string* stored) {
    if (password.empty()) {
        stored->clear();
        return true;
    }
    std::string plain;
    // Two bytes per unit are reserved up front: a reallocation while appending would leave an
    // unwiped copy of the password in freed memory.
    plain.reserve(password.size() * 2);
    for (char16_t c : password) {
        plain.push_back(static_cast<char>(c & 0xFF));
        plain.push_back(static_cast<char>(c >> 8));
    }
    std::string sealed;
    const platform::UserSecretResult result = platform::ProtectUserSecret(plain, &sealed);
    WipeString(plain);
    if (result != platform::UserSecretResult::Ok) {
        WriteLog(u"Can't protect the proxy password: no private key for this user");
        return false;
    }
    // Base64 is ASCII: its UTF-16 form is the same text.
    *stored = ProtectedMark() + platform::FromUtf8(EncodeBase64(sealed));
    return true;
}

std::u16string UnprotectProxyPassword(std::u16string_view stored) {
    const std::u16string_view prefix = kProtectedPrefix;
    if (stored.substr(0, prefix.size()) != prefix) return std::u16string(stored);
    const std::u16string mark = ProtectedMark();
    std::string sealed;
    std::string plain;
    // The mark is tested first: once it matches, stored is at least mark.size() long and the later
    // substr cannot throw.
    if (stored.substr(0, mark.size()) != mark ||
        !DecodeBase64(platform::ToUtf8(stored.substr(mark.size())), &sealed) || sealed.empty() ||
        platform::UnprotectUserSecret(sealed, &plain) != platform::UserSecretResult::Ok ||
        plain.size() % 2 != 0) {
        if (!g_reportedUnopenable.exchange(true)) {
            WriteLog(u"Can't unprotect the proxy password; using none");
        }
        WipeString(plain);
        return std::u16string();
    }
    std::u16string password;
    for (size_t i = 0; i < plain.size(); i += 2) {
        // The casts stop sign extension: bytes AC 20 give 0xAC | 0x20 << 8 = 0x20AC, while a
        // negative char would set all the high bits.
        const unsigned low = static_cast<unsigned char>(plain[i]);
        const unsigned high = static_cast<unsigned char>(plain[i + 1]);
        password.push_back(static_cast<char16_t>(low | high << 8));
    }
    WipeString(plain);
    return password;
}

}  // namespace vl
