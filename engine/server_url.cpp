/*
 * Decides from Server.ini which server, mirrors and channel a run uses. GetUpdateBaseUrl reads the
 * file, hands over the CA file and transfer settings, then checks the channel and last the URL;
 * the first refusal is logged and ends it with an empty url. ReadChannel logs nothing itself but
 * hands its refusal text back, so ConfiguredChannel can use it silently. Both callers read the
 * file anew.
 */
#include "engine/server_url.h"

#include "engine/rollout_file.h"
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
    if (platform::ReadIniFile(document, ServerIniPath()) == platform::IniFileRead::kUnreadable) {
        // Never the built-in server instead: the file names another on purpose.
        UrlChoice refused{{},
                          u"Refused Config\\Server.ini: it could not be read as UTF-8, UTF-16 "
                          u"or the ANSI code page"};
        WriteLog(u"%s", refused.refusal);
        return refused;
    }
    // Both take effect before the channel and the URL are checked, so they stay set even when the
    // run is then refused.
    ApplyServerCaFile(document);
    ApplyServerTransferSettings(document);
    std::string channel;
    std::u16string channelRefusal;
    if (!ReadChannel(document, &channel, &channelRefusal)) {
        WriteLog(u"%s", channelRefusal);
        return {{}, channelRefusal, {}, {}};
    }
    // The nullptr default tells a missing key from an empty value: only the missing key selects
    // the built-in URL, an empty one is refused below.
    const char16_t* value = document.GetValue(kServerSection, kServerUrl, nullptr);
    if (value == nullptr) {
        return {platform::FromUtf8(VL_UPDATE_BASE_URL), {}, ReadMirrors(document), channel};
    }
    if (!IsAcceptableBaseUrl(value)) {
        // The value itself stays out of the log: it may carry credentials.
        UrlChoice refused{{},
                          u"Refused the server URL in Config\\Server.ini: not an http or https "
                          u"URL ending in /"};
        WriteLog(u"%s", refused.refusal);
        return refused;
    }
    return {value, {}, ReadMirrors(document), channel};
}

bool ReadChannel(const platform::IniDocument& serverIni, std::string* channel,
                 std::u16string* refusal) {
    const char16_t* value = serverIni.GetValue(kServerSection, kServerChannel, nullptr);
    const std::string name = value == nullptr ? std::string() : platform::ToUtf8(value);
    if (name.empty()) {
        *channel = kStableChannel;
        return true;
    }
    // On a refusal *channel is left as it was, so callers must not use it after false.
    if (!IsChannelName(name)) {
        // Quoted, since it names no file and may show what went wrong.
        *refusal = u"Refused the channel in Config\\Server.ini: \"" + platform::FromUtf8(name) +
                   u"\" is not 1 to 32 of a-z, 0-9 and -";
        return false;
    }
    *channel = name;
    return true;
}

std::string ConfiguredChannel() {
    platform::IniDocument document;
    platform::PrepareIniDocument(document);
    platform::LoadIniFile(document, ServerIniPath());
    std::string channel;
    std::u16string refusal;
    // A file that names the stable channel outright gives an empty string as well.
    if (!ReadChannel(document, &channel, &refusal) || channel == kStableChannel) return {};
    return channel;
}

}  // namespace vl
