/*
 * Reads the proxy section of the ini file and puts it on a transfer handle. ReadProxyValues gives
 * one snapshot; ApplyProxySettings uses a fresh one, or a copy of the one in g_held while a
 * ProxySettingsHeld lives, and opens the sealed password just before handing it over. g_heldLock
 * guards g_held and is not kept during file reads or library calls.
 */
#include "transfer/proxy_settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/ini_document.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/program_files.h"
#include "transfer/curl_options.h"
#include "transfer/password_protection.h"

namespace vl {

namespace {

std::string TextValue(const platform::IniDocument& document, const char16_t* key) {
    return platform::ToAnsi(document.GetValue(kProxySection, key, u""));
}

constexpr long kDefaultProxyPort = 1080;
constexpr long kDefaultHttpsProxyPort = 443;

}  // namespace

std::string ProxyShownName(const std::string& addr, long port) {
    if (addr.empty()) return {};
    std::string host;
    std::string scheme;
    long ownPort = 0;
    if (CURLU* parts = curl_url()) {
        char* text = nullptr;
        if (curl_url_set(parts, CURLUPART_URL, addr.c_str(),
                         CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            // The library allocates each part it returns, so text is freed and set back to null
            // between gets; after a failed get, curl_free receives null, which it accepts.
            if (curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) host = text;
            curl_free(text);
            text = nullptr;
            if (curl_url_get(parts, CURLUPART_SCHEME, &text, 0) == CURLUE_OK) scheme = text;
            curl_free(text);
            text = nullptr;
            // Without flags this get fails when the address names no port, and ownPort stays 0 as
            // the sign to fall back.
            if (curl_url_get(parts, CURLUPART_PORT, &text, 0) == CURLUE_OK) {
                ownPort = std::strtol(text, nullptr, 10);
            }
            curl_free(text);
        }
        curl_url_cleanup(parts);
    }
    // Not understood: nothing of it is shown, as it may hold a password.
    if (host.empty()) return "(unreadable address)";
    if (ownPort == 0) ownPort = port;
    if (ownPort <= 0) ownPort = scheme == "https" ? kDefaultHttpsProxyPort : kDefaultProxyPort;
    return host + ":" + std::to_string(ownPort);
}

std::u16string ProxyIniPath() {
    return platform::JoinPath(platform::ModuleFolder(), kProxyIniFile);
}

namespace {

// The file's values; the password still sealed.
struct ProxyValues {
    long type = kNoProxy;
    std::string addr;
    long port = 0;
    std::string user;
    std::u16string sealedPass;
    bool unreadable = false;
};

ProxyValues ReadProxyValues() {
    platform::IniDocument document;
    platform::PrepareIniDocument(document);
    ProxyValues values;
    if (platform::ReadIniFile(document, ProxyIniPath()) == platform::IniFileRead::kUnreadable) {
        // The type is still kNoProxy here, so this flag is all that tells the case from a file
        // that configures no proxy.
        values.unreadable = true;
        return values;
    }
    values.type = document.GetLongValue(kProxySection, kProxyType, kNoProxy);
    if (values.type != kNoProxy) {
        values.addr = TextValue(document, kProxyAddr);
        values.port = document.GetLongValue(kProxySection, kProxyPort, 0);
        values.user = TextValue(document, kProxyUser);
        values.sealedPass = document.GetValue(kProxySection, kProxyPass, u"");
    }
    return values;
}

std::mutex g_heldLock;
std::optional<ProxyValues> g_held;

}  // namespace

ProxySettingsHeld::ProxySettingsHeld() {
    // Read before locking, so transfers on other threads do not wait for the disk. An unreadable
    // result is held like any other, and each transfer then reports it.
    ProxyValues values = ReadProxyValues();
    const std::lock_guard<std::mutex> hold(g_heldLock);
    g_held = std::move(values);
}

ProxySettingsHeld::~ProxySettingsHeld() {
    const std::lock_guard<std::mutex> hold(g_heldLock);
    g_held.reset();
}

std::string ApplyProxySettings(CURL* handle, bool* unreadable) {
    std::optional<ProxyValues> held;
    {
        const std::lock_guard<std::mutex> hold(g_heldLock);
        // A copy, since the destructor may reset g_held while this transfer still uses the values.
        held = g_held;
    }
    const ProxyValues values = held ? std::move(*held) : ReadProxyValues();
    if (unreadable != nullptr) *unreadable = values.unreadable;
    std::string shown;
    if (values.type != kNoProxy) {
        SetCurlOption(handle, CURLOPT_PROXYTYPE, values.type);
        SetCurlOption(handle, CURLOPT_PROXY, values.addr.c_str());
        SetCurlOption(handle, CURLOPT_PROXYPORT, values.port);
        shown = ProxyShownName(values.addr, values.port);
        SetCurlOption(handle, CURLOPT_PROXYUSERNAME, values.user.c_str());
        std::string password = platform::ToAnsi(UnprotectProxyPassword(values.sealedPass));
        SetCurlOption(handle, CURLOPT_PROXYPASSWORD, password.c_str());
        // The library keeps its own copy; ours goes at once.
        WipeString(password);
    }
    // Outside the condition, as it applies to transfers without a proxy too.
    SetCurlOption(handle, CURLOPT_FAILONERROR, 1L);
    return shown;
}

}  // namespace vl
