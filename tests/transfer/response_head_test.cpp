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

// Which validator a check may send back for the manifest: any encoding will
// do (a 304 speaks of the version), but never one made of a time in seconds
// while the file is younger than two seconds by the server's clock.
TEST(ResponseHead, OffersAChangeValidatorOnlyForASettledFile) {
    const std::string modified = "Wed, 16 Dec 2026 10:00:00 GMT";
    struct Case {
        const char* name;
        std::string etag;
        std::string date;  // the answer's Date
        std::string expected;
    };
    const Case cases[] = {
        {"settled, strong ETag", "\"5f-1a\"", "Wed, 16 Dec 2026 10:00:02 GMT", "\"5f-1a\""},
        {"settled, weak ETag gives way to the date", "W/\"5f-1a\"", "Wed, 16 Dec 2026 11:00:00 GMT",
         modified},
        {"a second old", "\"5f-1a\"", "Wed, 16 Dec 2026 10:00:01 GMT", ""},
        {"dated ahead of the server's clock", "\"5f-1a\"", "Wed, 16 Dec 2026 09:59:00 GMT", ""},
        {"no Date to tell", "\"5f-1a\"", "", "\"5f-1a\""},
        {"an unreadable Date", "\"5f-1a\"", "yesterday", "\"5f-1a\""},
    };
    for (const Case& c : cases) {
        vl::ResponseHead head;
        head.status = 200;
        head.etag = c.etag;
        head.lastModified = modified;
        head.date = c.date;
        head.contentEncoding = "gzip";
        EXPECT_EQ(head.ChangeValidator(), c.expected) << c.name;
    }
}

}  // namespace
