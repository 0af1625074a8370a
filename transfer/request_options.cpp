#include "transfer/request_options.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/text.h"
#include "runtime/revision.h"
#include "transfer/curl_options.h"

namespace vl {

namespace {

// Validators go back to the server in a request header: only printable
// ASCII, so that no server can have us send a header of its making.
constexpr size_t kLongestValidator = 200;

bool IsPlainHeaderValue(std::string_view value) {
    if (value.empty() || value.size() > kLongestValidator) return false;
    for (const char c : value) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

using platform::EqualsIgnoringAsciiCase;

// How old a file must be before a validator made of its time can name it.
constexpr time_t kSettledSeconds = 2;

// Ranges and validators count the bytes as sent, not the file's.
bool IsEncoded(std::string_view encoding) {
    return !encoding.empty() && !EqualsIgnoringAsciiCase(encoding, "identity");
}

}  // namespace

std::string_view TrimmedHeaderText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

const char* UserAgent() { return "Vellacor-Updater/" VL_STRINGIZE(VL_REVISION); }

std::string ResponseHead::Validator() const {
    if (IsEncoded(contentEncoding)) return {};
    // A weak ETag never matches an If-Range.
    if (IsPlainHeaderValue(etag) && etag.front() == '"') return etag;
    if (IsPlainHeaderValue(lastModified)) return lastModified;
    return {};
}

std::string ResponseHead::ChangeValidator() const {
    const time_t modified = curl_getdate(lastModified.c_str(), nullptr);
    const time_t answered = curl_getdate(date.c_str(), nullptr);
    if (modified != -1 && answered != -1 && answered - modified < kSettledSeconds) return {};
    if (IsPlainHeaderValue(etag) && etag.front() == '"') return etag;
    if (IsPlainHeaderValue(lastModified)) return lastModified;
    return {};
}

bool ResponseHead::ContinuesAt(std::uint64_t from) const {
    if (status != 206) return false;
    if (IsEncoded(contentEncoding)) return false;
    std::string_view range = contentRange;
    if (range.size() < 6 || !EqualsIgnoringAsciiCase(range.substr(0, 6), "bytes ")) return false;
    range.remove_prefix(6);
    std::uint64_t start = 0;
    const auto [end, error] = std::from_chars(range.data(), range.data() + range.size(), start);
    return error == std::errc() && end != range.data() + range.size() && *end == '-' &&
           start == from;
}

RequestOptions::RequestOptions(CURL* handle, bool revalidate, const RangeRequest* range,
                               bool followRedirects, std::string_view heldValidator)
    : followRedirects_(followRedirects) {
    SetCurlOption(handle, CURLOPT_USERAGENT, UserAgent());
    // Empty: every encoding the library can decode.
    SetCurlOption(handle, CURLOPT_ACCEPT_ENCODING, "");
    // Whatever the proxy asks for: Basic, Digest, NTLM or Negotiate. The
    // library then sends credentials only after the proxy's challenge.
    SetCurlOption(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    if (revalidate) {
        // A proxy's stale copy would hide a release, or fail its digest
        // again; "Pragma" for HTTP/1.0 caches.
        headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
        headers_ = curl_slist_append(headers_, "Pragma: no-cache");
    }
    if (IsPlainHeaderValue(heldValidator)) {
        // A strong ETag is quoted; anything else is a Last-Modified date.
        const std::string condition =
            heldValidator.front() == '"' ? "If-None-Match: " : "If-Modified-Since: ";
        headers_ = curl_slist_append(headers_, (condition + std::string(heldValidator)).c_str());
    }
    const bool resume = range != nullptr && range->from > 0 && !range->validator.empty();
    if (resume) {
        // Without the validator a changed file's tail would be glued to the
        // old file's head; with it, a changed file comes whole.
        headers_ = curl_slist_append(headers_, ("If-Range: " + range->validator).c_str());
    }
    if (resume) SetCurlOption(handle, CURLOPT_RANGE, (std::to_string(range->from) + "-").c_str());
    if (headers_ != nullptr) SetCurlOptionPointer(handle, CURLOPT_HTTPHEADER, headers_);
    if (range != nullptr && range->onHead) {
        onHead_ = &range->onHead;
        // The heads of a proxy's tunnel are not the server's answer.
        SetCurlOption(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        SetCurlOptionPointer(handle, CURLOPT_HEADERFUNCTION, &RequestOptions::OnHeader);
        SetCurlOptionPointer(handle, CURLOPT_HEADERDATA, this);
    }
}

RequestOptions::~RequestOptions() { curl_slist_free_all(headers_); }

size_t RequestOptions::OnHeader(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    return static_cast<RequestOptions*>(self)->TakeHeaderLine(std::string_view(data, bytes)) ? bytes
                                                                                             : 0;
}

bool RequestOptions::TakeHeaderLine(std::string_view line) {
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        head_ = ResponseHead();
        headHasLocation_ = false;
        const size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            const std::string_view rest = line.substr(blank + 1);
            std::from_chars(rest.data(), rest.data() + rest.size(), head_.status);
        }
        return true;
    }
    const std::string_view trimmed = TrimmedHeaderText(line);
    if (trimmed.empty()) {
        // The end of a head; 1xx heads come before the real one, and so does
        // a redirect that the library follows.
        if (head_.status < 200 || onHead_ == nullptr) return true;
        if (followRedirects_ && headHasLocation_ && head_.status >= 300 && head_.status < 400) {
            return true;
        }
        return (*onHead_)(head_);
    }
    const size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string_view name = trimmed.substr(0, colon);
    const std::string value(TrimmedHeaderText(trimmed.substr(colon + 1)));
    if (EqualsIgnoringAsciiCase(name, "etag")) head_.etag = value;
    if (EqualsIgnoringAsciiCase(name, "last-modified")) head_.lastModified = value;
    if (EqualsIgnoringAsciiCase(name, "date")) head_.date = value;
    if (EqualsIgnoringAsciiCase(name, "content-encoding")) head_.contentEncoding = value;
    if (EqualsIgnoringAsciiCase(name, "content-range")) head_.contentRange = value;
    // The library follows a Location only when it is not empty.
    if (EqualsIgnoringAsciiCase(name, "location") && !value.empty()) headHasLocation_ = true;
    if (EqualsIgnoringAsciiCase(name, "content-length")) {
        std::int64_t length = -1;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        head_.contentLength =
            error == std::errc() && end == value.data() + value.size() ? length : -1;
    }
    return true;
}

}  // namespace vl
