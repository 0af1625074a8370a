// How the transfers of a run treat the update server, beside its CA file
// (server_ca.h): Config\Server.ini, section "Server".
//
//   FollowRedirects = 1   the transfers follow redirects (at most 5, to http
//                         and https only, from https to https only); missing
//                         or 0: a redirect is not followed.
//   MaxKiBps = N          the transfers of the run receive at most N KiB (1024
//                         bytes) a second together; missing, empty or 0: no cap.
//
// A value that is none of these is ignored, with one line in the log.
// Called on the update run's thread, once per run, before the first transfer.
#pragma once

#include "platform/ini_document.h"

namespace vl {

inline constexpr char16_t kServerFollowRedirects[] = u"FollowRedirects";
inline constexpr char16_t kServerMaxKiBps[] = u"MaxKiBps";

// Hands both settings of the loaded Server.ini (or their defaults) to the
// transfers.
void ApplyServerTransferSettings(const platform::IniDocument& serverIni);

}  // namespace vl
