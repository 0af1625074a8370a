#include "transfer/password_protection.h"

#include <atomic>

#include "platform/user_secret.h"
#include "runtime/log.h"

namespace vl {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::u16string Base64Encode(std::string_view bytes) {
    std::u16string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        auto byte = [&](size_t at) -> unsigned {
            return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
        };
        const unsigned value = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        for (size_t k = 0; k < 4; ++k) {
            const bool present = k < 2 || k <= bytes.size() - i;
            out += present ? static_cast<char16_t>(kBase64[(value >> (18 - 6 * k)) & 0x3F]) : u'=';
        }
    }
    return out;
}

bool Base64Decode(std::u16string_view text, std::string* bytes) {
    if (text.empty() || text.size() % 4 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        size_t padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char16_t c = text[i + k];
            unsigned digit = 0;
            if (c == u'=' && i + 4 == text.size() && k >= 2 && (k == 3 || text[i + 3] == u'=')) {
                ++padding;
            } else if (c < 0x80 && std::string_view(kBase64).find(static_cast<char>(c)) !=
                                       std::string_view::npos) {
                if (padding != 0) return false;
                digit = static_cast<unsigned>(std::string_view(kBase64).find(static_cast<char>(c)));
            } else {
                return false;
            }
            value = (value << 6) | digit;
        }
        for (size_t k = 0; k < 3 - padding; ++k) {
            bytes->push_back(static_cast<char>((value >> (16 - 8 * k)) & 0xFF));
        }
    }
    return true;
}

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
    *stored = ProtectedMark() + Base64Encode(sealed);
    return true;
}

std::u16string UnprotectProxyPassword(std::u16string_view stored) {
    const std::u16string_view prefix = kProtectedPrefix;
    if (stored.substr(0, prefix.size()) != prefix) return std::u16string(stored);
    const std::u16string mark = ProtectedMark();
    std::string sealed;
    std::string plain;
    if (stored.substr(0, mark.size()) != mark ||
        !Base64Decode(stored.substr(mark.size()), &sealed) ||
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
        const unsigned low = static_cast<unsigned char>(plain[i]);
        const unsigned high = static_cast<unsigned char>(plain[i + 1]);
        password.push_back(static_cast<char16_t>(low | high << 8));
    }
    WipeString(plain);
    return password;
}

}  // namespace vl
