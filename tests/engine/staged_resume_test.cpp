// A staged download that was cut continues where it stopped, against a real
// nginx: what the server is asked and answers (its access log) and what ends
// up in place, for kept parts that fit, that belong to another version of
// the file, that are damaged or too long, and for validators that are cut.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "cwd_fixture.h"
#include "engine/digest.h"
#include "engine/digest_beside.h"
#include "engine/staged_download.h"
#include "nginx_server.h"
#include "platform/path.h"
#include "platform/text.h"
#include "transfer/curl_options.h"

namespace {

constexpr size_t kSize = 300000;

std::string Body() {
    std::string body(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
    return body;
}

class StagedResume : public InProgramFolder {
  protected:
    static void SetUpTestSuite() { vl::StartTransferLibrary(); }
    static void TearDownTestSuite() { vl::StopTransferLibrary(); }
    void SetUp() override {
        if (!vltest::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        InProgramFolder::SetUp();
        platform::OverrideModulePath(platform::FromUtf8(dir_.Path("Updater.exe")));
        release_.WriteFile("big.bin", body_);
        ASSERT_EQ(vl::HashFile(platform::FromUtf8(release_.Path("big.bin")), &digest_),
                  vl::HashFileResult::Ok);
        ASSERT_TRUE(server_.Start(vltest::NginxOptions{.root = release_.path()}));
    }
    // nginx's own validators of the file: its ETag and its Last-Modified.
    std::string ETag(const std::string& file = "big.bin") const {
        struct stat st {};
        stat(release_.Path(file).c_str(), &st);
        char text[64];
        std::snprintf(text, sizeof text, "\"%lx-%lx\"", static_cast<unsigned long>(st.st_mtime),
                      static_cast<unsigned long>(st.st_size));
        return text;
    }
    std::string LastModified() const {
        struct stat st {};
        stat(release_.Path("big.bin").c_str(), &st);
        std::tm tm{};
        gmtime_r(&st.st_mtime, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        return text;
    }
    vl::StagedOutcome Fetch(const std::u16string& digest, vl::TransferLimits limits = {}) {
        const vl::StagedResult result =
            vl::FetchStaged(server_.BaseUrl() + "big.bin", u"big.bin", &digest, limits);
        code_ = result.transfer.code;
        return result.outcome;
    }
    // "<status> <bytes>" of each request for the file since the last call.
    std::vector<std::string> Answers(const std::string& file = "big.bin") {
        std::vector<std::string> answers;
        const std::string log = server_.AccessLog();
        size_t at = seen_;
        const std::string request = "\"GET /" + file + " HTTP/1.1\" ";
        while ((at = log.find(request, at)) != std::string::npos) {
            at += request.size();
            answers.push_back(log.substr(at, log.find('\n', at) - at));
        }
        seen_ = log.size();
        return answers;
    }

    const std::string body_ = Body();
    vltest::TempDir release_{"vl-release"};
    vltest::NginxServer server_;
    std::u16string digest_;
    size_t seen_ = 0;
    int code_ = 0;
};

TEST_F(StagedResume, AKeptPartContinuesOnlyWhileItFitsTheServersFile) {
    const std::string part = body_.substr(0, 100000);
    const std::string rest = std::to_string(kSize - part.size());
    const std::string whole = std::to_string(kSize);
    struct Case {
        const char* name;
        std::string kept;
        std::string tag;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"by its ETag", part, ETag() + "\n", {"206 " + rest}},
        {"by its date", part, LastModified() + "\n", {"206 " + rest}},
        {"another version", part, "\"5f00-1\"\n", {"200 " + whole}},
        {"damaged", std::string(part.size(), 'x'), ETag() + "\n", {"206 " + rest, "200 " + whole}},
        {"too long", body_ + "more", ETag() + "\n", {"416 ", "200 " + whole}},
        {"cut validator", part, ETag(), {"200 " + whole}},
        {"no validator", part, "", {"200 " + whole}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_.WriteFile("big.bin", "old content");
        dir_.WriteFile("big.bin.vltmp", c.kept);
        if (!c.tag.empty()) dir_.WriteFile("big.bin.vltmp.tag", c.tag);
        EXPECT_EQ(Fetch(digest_), vl::StagedOutcome::Ok);
        std::vector<std::string> answers = Answers();
        // nginx's 416 carries a small error page of its own.
        for (std::string& answer : answers) {
            if (answer.rfind("416 ", 0) == 0) answer = "416 ";
        }
        EXPECT_EQ(answers, c.answers);
        EXPECT_TRUE(dir_.ReadFile("big.bin") == body_);
        EXPECT_FALSE(dir_.Exists("big.bin.vltmp") || dir_.Exists("big.bin.vltmp.tag"));
    }
}

// A part that does not make the listed file is never placed, whether kept
// from before or fetched whole again.
TEST_F(StagedResume, APartThatFailsItsDigestIsNeverPlaced) {
    dir_.WriteFile("big.bin", "old content");
    dir_.WriteFile("big.bin.vltmp", body_.substr(0, 100000));
    dir_.WriteFile("big.bin.vltmp.tag", ETag() + "\n");
    EXPECT_EQ(Fetch(u"0123456789abcdef0123456789abcdef"), vl::StagedOutcome::WrongDigest);
    EXPECT_EQ(Answers(), (std::vector<std::string>{"206 200000", "200 300000"}));
    EXPECT_EQ(dir_.ReadFile("big.bin"), "old content");
    EXPECT_FALSE(dir_.Exists("big.bin.vltmp") || dir_.Exists("big.bin.vltmp.tag"));
}

// A transfer that stops half-way keeps its part and the validator; the next
// fetch asks only for the rest.
TEST_F(StagedResume, ACutTransferKeepsItsPartForTheNextFetch) {
    server_.Stop();
    ASSERT_TRUE(server_.Start(vltest::NginxOptions{.root = release_.path(), .limitRate = 100000}));
    dir_.WriteFile("big.bin", "old content");
    vl::TransferLimits limits;
    limits.totalSeconds = 1;
    EXPECT_EQ(Fetch(digest_, limits), vl::StagedOutcome::DownloadFailed);
    EXPECT_EQ(code_, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(dir_.ReadFile("big.bin"), "old content");
    const std::string kept = dir_.ReadFile("big.bin.vltmp");
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), kSize);
    EXPECT_EQ(kept, body_.substr(0, kept.size()));
    EXPECT_EQ(dir_.ReadFile("big.bin.vltmp.tag"), ETag() + "\n");
    Answers();

    EXPECT_EQ(Fetch(digest_), vl::StagedOutcome::Ok);
    EXPECT_EQ(Answers(), std::vector<std::string>{"206 " + std::to_string(kSize - kept.size())});
    EXPECT_TRUE(dir_.ReadFile("big.bin") == body_);
    EXPECT_FALSE(dir_.Exists("big.bin.vltmp") || dir_.Exists("big.bin.vltmp.tag"));
}

// A body too small to be worth resuming keeps nothing when it is cut: the
// next fetch asks for it whole.
TEST_F(StagedResume, ASmallBodyCutHalfWayIsFetchedWholeNextTime) {
    const std::string small = body_.substr(0, 60000);
    release_.WriteFile("small.bin", small);
    std::u16string digest;
    ASSERT_EQ(vl::HashFile(platform::FromUtf8(release_.Path("small.bin")), &digest),
              vl::HashFileResult::Ok);
    server_.Stop();
    ASSERT_TRUE(server_.Start(vltest::NginxOptions{.root = release_.path(), .limitRate = 20000}));
    auto fetch = [&](vl::TransferLimits limits) {
        const vl::StagedResult result =
            vl::FetchStaged(server_.BaseUrl() + "small.bin", u"small.bin", &digest, limits);
        code_ = result.transfer.code;
        return result.outcome;
    };
    vl::TransferLimits cut;
    cut.totalSeconds = 1;
    EXPECT_EQ(fetch(cut), vl::StagedOutcome::DownloadFailed);
    EXPECT_EQ(code_, CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(dir_.Exists("small.bin.vltmp") || dir_.Exists("small.bin.vltmp.tag"));
    Answers("small.bin");
    EXPECT_EQ(fetch({}), vl::StagedOutcome::Ok);
    EXPECT_EQ(Answers("small.bin"), std::vector<std::string>{"200 60000"});
    EXPECT_TRUE(dir_.ReadFile("small.bin") == small);
}

// A body large enough to be digested beside its transfer: cut while the
// digest runs, continued from its kept part, it gets the file's digest, the
// one the result hands on; a body without the listed digest is still caught.
TEST_F(StagedResume, ALargeBodyCutWhileDigestedBesideIsContinuedAndChecked) {
    std::string large(3 * vl::DigestBeside::kRingBytes + 4097, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 31 + i / 65537) & 0xFF);
    release_.WriteFile("large.bin", large);
    std::u16string digest;
    ASSERT_EQ(vl::HashFile(platform::FromUtf8(release_.Path("large.bin")), &digest),
              vl::HashFileResult::Ok);
    auto fetch = [&](const std::u16string& expected, vl::TransferLimits limits) {
        const vl::StagedResult result =
            vl::FetchStaged(server_.BaseUrl() + "large.bin", u"large.bin", &expected, limits);
        code_ = result.transfer.code;
        if (result.outcome == vl::StagedOutcome::Ok) {
            EXPECT_EQ(result.digest, digest);
        }
        return result.outcome;
    };
    dir_.WriteFile("large.bin", "old content");
    server_.Stop();
    ASSERT_TRUE(server_.Start(vltest::NginxOptions{.root = release_.path(), .limitRate = 1500000}));
    vl::TransferLimits cut;
    cut.totalSeconds = 1;
    EXPECT_EQ(fetch(digest, cut), vl::StagedOutcome::DownloadFailed);
    EXPECT_EQ(code_, CURLE_OPERATION_TIMEDOUT);
    const std::string kept = dir_.ReadFile("large.bin.vltmp");
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), large.size());
    EXPECT_TRUE(kept == large.substr(0, kept.size()));
    EXPECT_EQ(dir_.ReadFile("large.bin"), "old content");

    server_.Stop();
    ASSERT_TRUE(server_.Start(vltest::NginxOptions{.root = release_.path()}));
    EXPECT_EQ(fetch(u"0123456789abcdef0123456789abcdef", {}), vl::StagedOutcome::WrongDigest);
    EXPECT_EQ(dir_.ReadFile("large.bin"), "old content");
    EXPECT_FALSE(dir_.Exists("large.bin.vltmp") || dir_.Exists("large.bin.vltmp.tag"));
    dir_.WriteFile("large.bin.vltmp", kept);
    dir_.WriteFile("large.bin.vltmp.tag", ETag("large.bin") + "\n");
    Answers("large.bin");
    EXPECT_EQ(fetch(digest, {}), vl::StagedOutcome::Ok);
    EXPECT_EQ(Answers("large.bin"),
              std::vector<std::string>{"206 " + std::to_string(large.size() - kept.size())});
    EXPECT_TRUE(dir_.ReadFile("large.bin") == large);
    EXPECT_FALSE(dir_.Exists("large.bin.vltmp") || dir_.Exists("large.bin.vltmp.tag"));
}

}  // namespace
