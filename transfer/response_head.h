// What a response says that bears on resuming a download, and the range a
// resumed download asks for: plain data, free of the transfer library, so
// that callers of the download need not see it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vl {

// The status and the headers of a final response that bear on resuming.
struct ResponseHead {
    long status = 0;
    std::string etag;
    std::string lastModified;
    std::string date;  // the server's clock at the answer
    std::string contentEncoding;
    std::string contentRange;
    std::int64_t contentLength = -1;  // -1 when the head gives none

    // What names this version of the file for a later If-Range: a strong
    // ETag, else Last-Modified; empty when there is none, or when the body
    // is encoded (a range counts the encoded bytes, not the file's).
    std::string Validator() const;
    // What names this version for a later If-None-Match or If-Modified-Since:
    // a strong ETag, else Last-Modified, whatever the encoding (a 304 speaks
    // of the version, not of its bytes); empty when there is none. Also empty
    // while the file is younger than a few seconds by the server's clock:
    // validators made of a time in seconds (nginx's ETag, any Last-Modified)
    // do not change when the file is replaced again within the same second.
    std::string ChangeValidator() const;
    // Whether this is a 206 whose body starts at byte `from` of the file, as sent.
    bool ContinuesAt(std::uint64_t from) const;
};

// A header's value or line without the blanks and line end around it.
std::string_view TrimmedHeaderText(std::string_view text);

// Sees each final response head before any of its body; false ends the
// transfer (CURLE_WRITE_ERROR).
using HeadObserver = std::function<bool(const ResponseHead& head)>;

// A download that continues a cut one: the bytes from `from` on, and only
// while the server's file still has `validator` (If-Range); otherwise the
// server sends the whole file with 200.
struct RangeRequest {
    std::uint64_t from = 0;
    std::string validator;
    HeadObserver onHead;  // may be set without a range: sees the head of any request
};

}  // namespace vl
