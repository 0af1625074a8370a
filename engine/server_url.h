// The update server's base URL: built into the program, or overridden for
// tests, demos and staging installations by Config\Server.ini beside the
// executable (section "Server", key "Url"), which the updater never writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/server_list.h"
#include "platform/ini_document.h"

namespace vl {

inline constexpr char16_t kServerSection[] = u"Server";
inline constexpr char16_t kServerUrl[] = u"Url";
// The release channel the installation follows; absent or empty: stable.
inline constexpr char16_t kServerChannel[] = u"Channel";

// An http or https URL with a host, ending in "/", without blanks, control
// characters, query or fragment: "Update.txt" and file paths are appended to
// it as they are.
bool IsAcceptableBaseUrl(std::u16string_view url);

struct UrlChoice {
    std::u16string url;
    std::u16string refusal;            // why the override was refused; empty when url holds one
    std::vector<ServerEntry> mirrors;  // the acceptable MirrorN, in order
    std::string channel;               // the channel's name, valid when refusal is empty
};

// The channel named in the loaded Server.ini: stable when none; false, with
// the log line in *refusal, for a name that could leave the channel's folder
// on the server or that no publisher can give.
bool ReadChannel(const platform::IniDocument& serverIni, std::string* channel,
                 std::u16string* refusal);

// The channel as Config\Server.ini names it now, for the window and the
// console to show; empty when the file names none (or none acceptable).
std::string ConfiguredChannel();

// Reads the base URL and the mirrors for one run (and hands the server's CA
// file, if named, and the transfer settings of server_transfer.h to the
// transfers). A refusal, logged, when the override is there but not
// acceptable: the run must then fail rather than quietly use the built-in
// server in its place.
[[nodiscard]] UrlChoice GetUpdateBaseUrl();

// The executable's folder followed by "\Config\Server.ini".
std::u16string ServerIniPath();

}  // namespace vl
