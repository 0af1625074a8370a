// Which validator a response offers for continuing its body later: only one
// that an If-Range can match, and only for the bytes as the file holds them.
#include <gtest/gtest.h>

#include <string>

#include "transfer/response_head.h"

namespace {

TEST(ResponseHead, OffersOnlyAValidatorThatIfRangeCanMatch) {
    const std::string date = "Wed, 16 Dec 2026 10:00:00 GMT";
    struct Case {
        const char* name;
        std::string etag;
        std::string lastModified;
        std::string encoding;
        std::string expected;
    };
    const Case cases[] = {
        {"strong ETag first", "\"5f-1a\"", date, "", "\"5f-1a\""},
        // A weak ETag never matches an If-Range: the server would send the
        // whole file each time, or worse, a range of another version.
        {"weak ETag gives way to the date", "W/\"5f-1a\"", date, "", date},
        {"weak ETag alone", "W/\"5f-1a\"", "", "", ""},
        {"only a date", "", date, "", date},
        {"an encoded body counts other bytes", "\"5f-1a\"", date, "gzip", ""},
        {"identity is no encoding", "\"5f-1a\"", "", "identity", "\"5f-1a\""},
        {"a value that is no header value", "\"a\r\nX: y\"", "", "", ""},
    };
    for (const Case& c : cases) {
        vl::ResponseHead head;
        head.status = 200;
        head.etag = c.etag;
        head.lastModified = c.lastModified;
        head.contentEncoding = c.encoding;
        EXPECT_EQ(head.Validator(), c.expected) << c.name;
    }
}

}  // namespace
