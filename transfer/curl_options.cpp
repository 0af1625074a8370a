#include "transfer/curl_options.h"

#include <climits>
#include <cstdlib>

#include "transfer/download.h"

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

void SetCurlLargeOption(CURL* handle, CURLoption option, curl_off_t value) {
    if (g_recorder) {
        const long number = value > LONG_MAX ? LONG_MAX : static_cast<long>(value);
        g_recorder(RecordedOption{option, false, std::string(), number});
    }
    curl_easy_setopt(handle, option, value);
}

void RecordCurlPointerOption(CURLoption option) {
    if (g_recorder) g_recorder(RecordedOption{option, false, std::string(), 0});
}

void SetCurlOptionRecorder(std::function<void(const RecordedOption&)> recorder) {
    g_recorder = std::move(recorder);
}

void StartTransferLibrary() {
    curl_global_init(CURL_GLOBAL_WIN32);
    // Lets a test of a whole process see a time limit end a transfer in
    // seconds; a value that is no positive number leaves the limits as they are.
    if (const char* scale = std::getenv("VL_TEST_TIME_LIMIT_SCALE")) {
        const double value = std::atof(scale);
        if (value > 0) SetTotalLimitScale(value);
    }
}

void StopTransferLibrary() { curl_global_cleanup(); }

}  // namespace vl
