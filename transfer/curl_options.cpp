#include "transfer/curl_options.h"

namespace vl {

namespace {

std::function<void(const RecordedOption&)> g_recorder;

}  // namespace

void SetCurlOption(CURL* handle, CURLoption option, long value) {
    if (g_recorder) g_recorder(RecordedOption{option, false, std::string(), value});
    curl_easy_setopt(handle, option, value);
}

void SetCurlOption(CURL* handle, CURLoption option, const char* value) {
    if (g_recorder) g_recorder(RecordedOption{option, true, value != nullptr ? value : "", 0});
    curl_easy_setopt(handle, option, value);
}

void RecordCurlPointerOption(CURLoption option) {
    if (g_recorder) g_recorder(RecordedOption{option, false, std::string(), 0});
}

void SetCurlOptionRecorder(std::function<void(const RecordedOption&)> recorder) {
    g_recorder = std::move(recorder);
}

void StartTransferLibrary() { curl_global_init(CURL_GLOBAL_WIN32); }

void StopTransferLibrary() { curl_global_cleanup(); }

}  // namespace vl
