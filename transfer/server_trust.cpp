/*
 * Keeps one process-wide CA file path behind a mutex and puts it on each handle passed in; a
 * change does not reach handles already set up.
 */
#include "transfer/server_trust.h"

#include <mutex>

#include "transfer/curl_options.h"

namespace vl {

namespace {

std::mutex g_lock;
std::string g_caFile;

}  // namespace

void SetServerCaFile(std::string path) {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_caFile = std::move(path);
}

void ApplyServerTrust(CURL* handle) {
    std::string caFile;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        caFile = g_caFile;
    }
    if (!caFile.empty()) SetCurlOption(handle, CURLOPT_CAINFO, caFile.c_str());
}

}  // namespace vl
