#include "transfer/proxy_settings.h"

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

}  // namespace

std::u16string ProxyIniPath() {
    return platform::JoinPath(platform::ModuleFolder(), kProxyIniFile);
}

void ApplyProxySettings(CURL* handle) {
    platform::IniDocument document;
    platform::PrepareIniDocument(document);
    platform::LoadIniFile(document, ProxyIniPath());

    const long type = document.GetLongValue(kProxySection, kProxyType, kNoProxy);
    if (type != kNoProxy) {
        SetCurlOption(handle, CURLOPT_PROXYTYPE, type);
        SetCurlOption(handle, CURLOPT_PROXY, TextValue(document, kProxyAddr).c_str());
        SetCurlOption(handle, CURLOPT_PROXYPORT,
                      document.GetLongValue(kProxySection, kProxyPort, 0));
        SetCurlOption(handle, CURLOPT_PROXYUSERNAME, TextValue(document, kProxyUser).c_str());
        std::string password = platform::ToAnsi(
            UnprotectProxyPassword(document.GetValue(kProxySection, kProxyPass, u"")));
        SetCurlOption(handle, CURLOPT_PROXYPASSWORD, password.c_str());
        // The library keeps its own copy; ours goes at once.
        WipeString(password);
    }
    SetCurlOption(handle, CURLOPT_FAILONERROR, 1L);
}

}  // namespace vl
