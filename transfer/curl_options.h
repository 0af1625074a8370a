// Every option the transfer sets on a handle goes through SetCurlOption, so
// that a test can watch which options a transfer receives and in which order.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <string>

namespace vl {

struct RecordedOption {
    CURLoption option;
    bool isText;
    std::string text;  // for text options
    long number;       // for integer options (a large one recorded up to LONG_MAX)
};

void SetCurlOption(CURL* handle, CURLoption option, long value);
void SetCurlOption(CURL* handle, CURLoption option, const char* value);
// The options that take a curl_off_t (those named *_LARGE), which is wider
// than long on Windows.
void SetCurlLargeOption(CURL* handle, CURLoption option, curl_off_t value);
void RecordCurlPointerOption(CURLoption option);

// Callbacks and their data (recorded without a value).
template <class Pointer>
void SetCurlOptionPointer(CURL* handle, CURLoption option, Pointer value) {
    RecordCurlPointerOption(option);
    curl_easy_setopt(handle, option, value);
}

// Test hook: when set, every option is reported to it before it is set.
void SetCurlOptionRecorder(std::function<void(const RecordedOption&)> recorder);

// The transfer library, process-wide: started once at start-up, released at
// shut-down.
void StartTransferLibrary();
void StopTransferLibrary();

}  // namespace vl
