// Which certificate authorities an https transfer trusts: the system's store,
// or only those of one PEM file that the installation names for a server with
// a private CA. The update run sets it once, before its first transfer; every
// transfer reads it. Any thread may call either function.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vl {

// A file-system path (UTF-8) of a PEM file, or empty for the system's store.
void SetServerCaFile(std::string path);

// Sets CURLOPT_CAINFO when a file is named; with none, sets nothing, so the
// library's own default (the system's store) stays.
void ApplyServerTrust(CURL* handle);

}  // namespace vl
