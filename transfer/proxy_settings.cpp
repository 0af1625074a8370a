#include "transfer/proxy_settings.h"

#include <cstdlib>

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
            if (curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) host = text;
            curl_free(text);
            text = nullptr;
            if (curl_url_get(parts, CURLUPART_SCHEME, &text, 0) == CURLUE_OK) scheme = text;
            curl_free(text);
            text = nullptr;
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

std::string ApplyProxySettings(CURL* handle) {
    platform::IniDocument document;
    platform::PrepareIniDocument(document);
    platform::LoadIniFile(document, ProxyIniPath());

    const long type = document.GetLongValue(kProxySection, kProxyType, kNoProxy);
    std::string shown;
    if (type != kNoProxy) {
        const std::string addr = TextValue(document, kProxyAddr);
        const long port = document.GetLongValue(kProxySection, kProxyPort, 0);
        SetCurlOption(handle, CURLOPT_PROXYTYPE, type);
        SetCurlOption(handle, CURLOPT_PROXY, addr.c_str());
        SetCurlOption(handle, CURLOPT_PROXYPORT, port);
        shown = ProxyShownName(addr, port);
        SetCurlOption(handle, CURLOPT_PROXYUSERNAME, TextValue(document, kProxyUser).c_str());
        std::string password = platform::ToAnsi(
            UnprotectProxyPassword(document.GetValue(kProxySection, kProxyPass, u"")));
        SetCurlOption(handle, CURLOPT_PROXYPASSWORD, password.c_str());
        // The library keeps its own copy; ours goes at once.
        WipeString(password);
    }
    SetCurlOption(handle, CURLOPT_FAILONERROR, 1L);
    return shown;
}

}  // namespace vl
