// A private certificate authority for an https update server:
// Config\Server.ini, section "Server", key "CaFile" names a PEM file whose
// CAs the transfers then trust in place of the system's store. A relative
// path is taken against the program folder. Without the key (or with an
// empty value) the system's store is used.
//
// Called on the update run's thread, once per run, before the first transfer.
#pragma once

#include "platform/ini_document.h"

namespace vl {

inline constexpr char16_t kServerCaFile[] = u"CaFile";

// Hands the CA file named in the loaded Server.ini (or none) to the transfers.
void ApplyServerCaFile(const platform::IniDocument& serverIni);

}  // namespace vl
