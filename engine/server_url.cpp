#include "engine/server_url.h"

#include "engine/server_ca.h"
#include "engine/server_transfer.h"
#include "platform/ini_document.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_files.h"

namespace vl {

namespace {

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::u16string ServerIniPath() {
    return platform::JoinPath(platform::ModuleFolder(), kServerIniFile);
}

bool IsAcceptableBaseUrl(std::u16string_view url) {
    size_t hostStart = 0;
    if (StartsWithIgnoringCase(url, u"http://")) {
        hostStart = 7;
    } else if (StartsWithIgnoringCase(url, u"https://")) {
        hostStart = 8;
    } else {
        return false;
    }
    if (url.size() <= hostStart || url[hostStart] == u'/' || url.back() != u'/') return false;
    for (char16_t c : url) {
        if (c <= 0x20 || c == 0x7F || c == u'?' || c == u'#' || c == u'\\') return false;
    }
    return true;
}

UrlChoice GetUpdateBaseUrl() {
    platform::IniDocument document;
    platform::PrepareIniDocument(document);
    platform::LoadIniFile(document, ServerIniPath());
    ApplyServerCaFile(document);
    ApplyServerTransferSettings(document);
    const char16_t* value = document.GetValue(kServerSection, kServerUrl, nullptr);
    if (value == nullptr) {
        return {platform::FromUtf8(VL_UPDATE_BASE_URL), {}, ReadMirrors(document)};
    }
    if (!IsAcceptableBaseUrl(value)) {
        // The value itself stays out of the log: it may carry credentials.
        UrlChoice refused{{},
                          u"Refused the server URL in Config\\Server.ini: not an http or https "
                          u"URL ending in /"};
        WriteLog(u"%s", refused.refusal);
        return refused;
    }
    return {value, {}, ReadMirrors(document)};
}

}  // namespace vl
