#include "engine/digest_beside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/md5.h"
#include "platform/thread.h"

namespace {

constexpr size_t kRing = vl::DigestBeside::kRingBytes;
constexpr size_t kBeside = static_cast<size_t>(vl::DigestBeside::kBesideFrom);

std::string Body(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    return body;
}

// The reference: the whole body in one piece.
std::u16string OneShot(const std::string& body) {
    platform::Md5Hash hash;
    std::uint8_t value[16];
    EXPECT_EQ(hash.Begin(), platform::Md5Result::Ok);
    EXPECT_EQ(hash.Update(body.data(), body.size()), platform::Md5Result::Ok);
    EXPECT_EQ(hash.Finish(value), platform::Md5Result::Ok);
    static const char16_t kHex[] = u"0123456789abcdef";
    std::u16string out;
    for (const std::uint8_t byte : value) out += {kHex[byte >> 4], kHex[byte & 0xF]};
    return out;
}

// Whatever the sizes the body comes in, across the start of the thread, the
// ring's wrap and blocks larger than the ring, the value is the body's and
// the progress counts every byte once, in order.
TEST(DigestBeside, ABodyInOddPiecesHasTheDigestOfTheWhole) {
    struct Case {
        const char* name;
        size_t size;
        std::vector<size_t> pieces;  // repeated to the end
        bool beside;
    };
    const Case cases[] = {
        {"empty", 0, {1}, false},
        {"small, byte by byte", 4099, {1}, false},
        {"up to the thread's start", kBeside, {7, 4093}, false},
        {"one byte past it", kBeside + 1, {102400}, true},
        {"odd pieces over the ring's wrap", 3 * kRing + 12345, {1, 7, 4093, 102403}, true},
        {"pieces larger than the ring", 3 * kRing + 5, {kRing + 5, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = Body(c.size);
        std::vector<std::uint64_t> reports;
        vl::DigestBeside digest([&](std::uint64_t digested) { reports.push_back(digested); });
        size_t at = 0;
        for (size_t i = 0; at < body.size(); ++i) {
            const size_t piece = std::min(c.pieces[i % c.pieces.size()], body.size() - at);
            digest.Update(body.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(digest.Beside(), c.beside);
        std::u16string value;
        ASSERT_TRUE(digest.Finish(&value));
        EXPECT_EQ(value, OneShot(body));
        // Read after Finish: the digesting thread is done with it.
        if (!body.empty()) {
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back(), body.size());
        }
        for (size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
    }
}

// A kept part digested first, then the rest beside: the value of the two in a row.
TEST(DigestBeside, AKeptPartComesBeforeTheRest) {
    const std::string body = Body(2 * kRing + 333);
    const size_t kept = kBeside + 17;
    std::uint64_t last = 0;
    vl::DigestBeside digest([&](std::uint64_t digested) { last = digested; });
    digest.Prefix(body.data(), kept);
    digest.Update(body.data() + kept, body.size() - kept);
    EXPECT_TRUE(digest.Beside());
    std::u16string value;
    ASSERT_TRUE(digest.Finish(&value));
    EXPECT_EQ(value, OneShot(body));
    EXPECT_EQ(last, body.size());
}

// A cut or a stop mid-body: the thread ends without digesting what is left,
// reports nothing more, and no value comes out of the part.
TEST(DigestBeside, AnAbandonedBodyEndsItsThreadAndGivesNoValue) {
    const int before = platform::ThreadHandlesHeld();
    const std::string body = Body(4 * kRing);
    std::uint64_t reports = 0;
    {
        vl::DigestBeside digest([&](std::uint64_t) { ++reports; });
        digest.Update(body.data(), 3 * kRing);
        ASSERT_TRUE(digest.Beside());
        EXPECT_EQ(platform::ThreadHandlesHeld(), before + 1);
        digest.Abandon();
        EXPECT_EQ(platform::ThreadHandlesHeld(), before);
        const std::uint64_t atAbandon = reports;
        digest.Update(body.data(), kRing);
        std::u16string value = u"kept";
        EXPECT_FALSE(digest.Finish(&value));
        EXPECT_EQ(value, u"kept");
        EXPECT_EQ(reports, atAbandon);
    }
    // Dropped without Finish or Abandon, as a failed transfer's would be.
    {
        vl::DigestBeside digest;
        digest.Update(body.data(), body.size());
        ASSERT_TRUE(digest.Beside());
    }
    EXPECT_EQ(platform::ThreadHandlesHeld(), before);
}

}  // namespace
