// The transfer reports through the double-valued progress function.
#define CURL_DISABLE_DEPRECATION 1

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "download_fixture.h"
#include "recording_target.h"
#include "runtime/updater_messages.h"
#include "transfer/transfer_settings.h"

namespace {

using namespace std::chrono;
using vltest::NginxLocation;

// All cases write to one target name, so each row shows the result code together with what becomes
// of a file that was there before.
TEST_F(Download, ResultsAgainstARealServer) {
    const std::string body(300000, 'b');
    release_.WriteFile("file.bin", body);
    release_.WriteFile("empty.bin", "");
    release_.WriteFile("unsized.txt", "sent without a length");
    vltest::NginxOptions options;
    options.locations = {NginxLocation::FixedStatus("/broken", 500, "server error text"),
                         NginxLocation::Redirect("/moved", "/file.bin"),
                         NginxLocation::NoLength("/unsized.txt")};
    StartServer(options);
    struct Case {
        // Appended to BaseUrl() without a slash of its own, so "broken" asks for the location
        // "/broken".
        std::string path;
        // 0 is success; 22 is curl's code for an HTTP error status when CURLOPT_FAILONERROR is
        // set.
        int result;
        std::string content;  // what the target holds afterwards; "*" for the redirect's page
    };
    const Case cases[] = {
        {"file.bin", 0, body},
        {"empty.bin", 0, ""},
        {"missing.bin", 22, ""},  // nothing of the error page reaches the file
        {"broken", 22, ""},
        {"moved", 0, "*"},  // not followed: its own body is the content
        {"unsized.txt", 0, "sent without a length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Old content makes the empty results mean something: after "missing.bin" the target must
        // be empty, not still "previous content", so a failed request empties the file as well.
        local_.WriteFile("target", "previous content");
        EXPECT_EQ(Get(0, c.path, "target"), c.result);
        const std::string got = local_.ReadFile("target");
        // The redirect's page is worded by nginx, so only the status number in it is checked.
        if (c.content == "*") {
            EXPECT_NE(got.find("302"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, c.content);
        }
    }
}

// Each block has a window and a target file of its own, so neither messages nor partial content
// mix. The window's answer goes back through SendProgress() to curl: zero goes on, anything else
// ends the transfer.
TEST_F(Download, ByteProgressReachesTheWindowAndItsAnswerDecides) {
    release_.WriteFile("unsized.txt", std::string(200000, 'u'));
    release_.WriteFile("file.bin", std::string(1 << 20, 'f'));
    vltest::NginxOptions options;
    // Slows the transfer down, so that reports come while the body is still under way and an abort
    // can leave a partial file.
    options.limitRate = 1 << 20;
    options.locations = {NginxLocation::NoLength("/unsized.txt")};
    StartServer(options);

    {
        vltest::RecordingTarget window;
        EXPECT_EQ(Get(window.hwnd(), "file.bin", "a"), 0);
        window.Sync();
        const auto messages = window.Messages();
        ASSERT_FALSE(messages.empty());
        // wParam carries the total and lParam the bytes received, so in the last message both are
        // 1048576.
        EXPECT_EQ(messages.back().wParam, static_cast<platform::WPARAM>(1 << 20));
        EXPECT_EQ(messages.back().lParam, 1 << 20);
    }
    {
        vltest::RecordingTarget window;
        EXPECT_EQ(Get(window.hwnd(), "unsized.txt", "b"), 0);
        window.Sync();
        for (const auto& m : window.Messages()) EXPECT_EQ(m.wParam, 0u);  // no total known
    }
    {
        vltest::RecordingTarget window;
        window.AnswerBytes(1);
        EXPECT_EQ(Get(window.hwnd(), "file.bin", "c"), CURLE_ABORTED_BY_CALLBACK);
        // What had arrived before the abort may stay in the target; it is just shorter than the
        // whole file.
        EXPECT_LT(local_.ReadFile("c").size(), static_cast<size_t>(1 << 20));
    }
    {
        // A window that does not answer within 500 ms stops the transfer too.
        vltest::RecordingTarget window;
        // The answer itself is 0, which would let the transfer go on. Only its 700 ms delay can be
        // what ends it.
        window.AnswerBytes(0, milliseconds(700));
        const auto start = steady_clock::now();
        EXPECT_EQ(Get(window.hwnd(), "file.bin", "d"), CURLE_ABORTED_BY_CALLBACK);
        EXPECT_LT(steady_clock::now() - start, seconds(3));
    }
    {
        vltest::RecordingTarget window;
        window.Close();  // gone: no answer can come
        // The handle must still be non-zero after Close(): for 0, ToWindow() would attach no
        // report and the download would simply succeed.
        EXPECT_EQ(Get(window.hwnd(), "file.bin", "e"), CURLE_ABORTED_BY_CALLBACK);
    }
}

// The unattended run's pace: a report at most every so often, the first only
// that long after the start, and the end once, however soon it comes.
TEST_F(Download, PacedProgressComesAtMostThatOftenAndTheEndOnce) {
    release_.WriteFile("small.bin", std::string(2048, 's'));
    release_.WriteFile("file.bin", std::string(1 << 20, 'f'));
    vltest::NginxOptions options;
    options.limitRate = 1 << 20;
    StartServer(options);
    // Downloads one file at the given pace and hands back how many reports came; a pace of 0 means
    // unpaced. A failed ASSERT leaves only this lambda, with *count still 0, so the comparisons
    // below fail too.
    auto get = [&](const std::string& path, unsigned everyMs, size_t* count) {
        vltest::RecordingTarget window;
        vl::TransferLimits limits;
        limits.reportEveryMs = everyMs;
        const auto start = steady_clock::now();
        EXPECT_EQ(vl::DownloadFile(server_.BaseUrl() + path, platform::FromUtf8(local_.Path(path)),
                                   ToWindow(window.hwnd(), limits))
                      .code,
                  0);
        // Taken right after the download, before Sync() and the checks, so that their time does
        // not loosen the bound below.
        const auto spent = duration_cast<milliseconds>(steady_clock::now() - start).count();
        window.Sync();
        const auto messages = window.Messages();
        ASSERT_FALSE(messages.empty());
        const auto size = static_cast<platform::LPARAM>(release_.ReadFile(path).size());
        EXPECT_EQ(messages.back().lParam, size);
        size_t ends = 0;
        // Counts the reports that give the full size. Unpaced runs may repeat it, which is why the
        // count is checked only for paced ones.
        for (const auto& m : messages) ends += m.lParam == size ? 1 : 0;
        if (everyMs != 0) {
            EXPECT_EQ(ends, 1u);
            // One report for each full interval, plus the end. A transfer of 1000 ms at 300 ms
            // allows 1000 / 300 + 1 = 4 messages.
            EXPECT_LE(messages.size(), static_cast<size_t>(spent / everyMs) + 1) << spent << " ms";
        }
        *count = messages.size();
    };
    size_t small = 0, paced = 0, every = 0;
    get("small.bin", 300, &small);
    // 2048 bytes should arrive well within the first 300 ms, so the end is the one report.
    EXPECT_EQ(small, 1u);
    get("file.bin", 300, &paced);
    get("file.bin", 0, &every);
    // At least one report on the way besides the end; without this, a pace that held back
    // everything but the end would pass.
    EXPECT_GE(paced, 2u);
    EXPECT_GT(every, paced);
}

// At 1024 bytes a second the file would take about 17 minutes, so ending within five seconds can
// only come from the changed answer.
TEST_F(Download, AbortStopsAStalledDownloadThroughTheProgressChannel) {
    release_.WriteFile("slow.bin", std::string(1 << 20, 's'));
    vltest::NginxOptions options;
    options.limitRate = 1024;
    StartServer(options);
    vltest::RecordingTarget window;
    // Get() blocks this thread until the transfer ends, so the answer has to change from another
    // one, once the download is well under way.
    std::thread aborter([&] {
        std::this_thread::sleep_for(milliseconds(1500));
        window.AnswerBytes(1);
    });
    const auto start = steady_clock::now();
    // The checks before join() are EXPECTs on purpose: an ASSERT would return early and destroy a
    // thread still joinable, which terminates the program.
    EXPECT_EQ(Get(window.hwnd(), "slow.bin", "slow"), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    aborter.join();
}

// Each transfer keeps its own outcome: a success on one thread never clears
// or takes the cause of a failure that ends beside it on another.
TEST_F(Download, TransfersAtOnceKeepTheirOwnOutcomes) {
    release_.WriteFile("file.bin", std::string(200000, 'f'));
    StartServer();
    const std::string missing = server_.BaseUrl() + "dir/missing.dll";
    // How closely the two ends fall together is up to the scheduler, so the race is run several
    // times, with fresh outcomes and a fresh counter each round.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        vl::TransferOutcome failed;
        vl::TransferOutcome fetched;
        auto fetch = [&](const std::string& url, const std::string& target,
                         vl::TransferOutcome* outcome) {
            // Both start together, so that their ends fall close together.
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            *outcome = vl::DownloadFile(url, platform::FromUtf8(local_.Path(target)));
        };
        // The threads write through these pointers, so failed and fetched may be read only after
        // both joins.
        std::thread a(fetch, missing, "missing.dll", &failed);
        std::thread b(fetch, server_.BaseUrl() + "file.bin", "file.bin", &fetched);
        a.join();
        b.join();
        EXPECT_EQ(failed.code, vl::kDownloadHttpError);
        EXPECT_EQ(failed.httpStatus, 404);
        EXPECT_EQ(failed.words,
                  "transfer error 22 (HTTP response code said error): the server answered HTTP 404 "
                  "for " +
                      missing);
        EXPECT_TRUE(fetched.Ok()) << fetched.words;
        EXPECT_EQ(fetched.httpStatus, 200);
        EXPECT_EQ(fetched.words, "");
        EXPECT_EQ(local_.ReadFile("file.bin").size(), 200000u);
    }
}

TEST_F(Download, AMissingFolderSendsNothing) {
    release_.WriteFile("file.bin", std::string(1 << 20, 'f'));
    StartServer();
    // The target is created before the request goes out, so a path that cannot be opened costs no
    // traffic.
    EXPECT_EQ(Get(0, "file.bin", "no/such/folder/file.bin"), vl::kCannotCreateTarget);
    EXPECT_EQ(server_.AccessLog().find("file.bin"), std::string::npos);  // nothing was asked
}

// The connection numbers of the access log's lines, in order.
std::vector<std::string> Connections(const std::string& log) {
    std::vector<std::string> seen;
    for (size_t at = log.find(" conn="); at != std::string::npos; at = log.find(" conn=", at + 1)) {
        // " conn=" is six characters long, so the number starts at at + 6 and runs to the next
        // space or line end: " conn=12\n" gives "12". If neither follows, the length is huge and
        // substr() stops at the end of the log.
        seen.push_back(log.substr(at + 6, log.find_first_of(" \n", at + 6) - at - 6));
    }
    return seen;
}

// Within a session every transfer of the thread reuses one connection, and
// none inherits the last one's options; without one, each has its own.
TEST_F(Download, ASessionKeepsOneConnectionAliveForItsThread) {
    const std::string body(200000, 'k');
    release_.WriteFile("big.bin", body);
    release_.WriteFile("small.txt", "small");
    vltest::NginxOptions options;
    options.logConnection = true;
    StartServer(options);
    {
        // The session lasts as long as this block; the transfers after it run without one.
        vl::TransferSession session;
        vltest::RecordingTarget window;
        EXPECT_EQ(Get(window.hwnd(), "small.txt", "a"), 0);
        vl::TransferLimits small;
        // big.bin has 200000 bytes, so this transfer is broken off in the middle of its body.
        small.maxBytes = 1000;
        platform::File file = platform::File::CreateAlways(platform::FromUtf8(local_.Path("b")));
        EXPECT_EQ(vl::DownloadToFile(server_.BaseUrl() + "big.bin", file, small, {}).code,
                  vl::kDownloadTooLarge);
        EXPECT_EQ(Get(0, "big.bin", "c"), 0);  // no limit left behind
        EXPECT_EQ(Get(0, "small.txt", "d"), 0);
        window.Sync();
        EXPECT_EQ(local_.ReadFile("c"), body);
        EXPECT_EQ(local_.ReadFile("d"), "small");
    }
    const std::vector<std::string> kept = Connections(server_.AccessLog());
    // The log holds one line for each transfer, in order: a, b, c, d. The size is asserted because
    // the checks below index into it.
    ASSERT_EQ(kept.size(), 4u) << server_.AccessLog();
    // A body cut short leaves a connection nobody can reuse: the next one is
    // new, and then kept again.
    EXPECT_EQ(kept[0], kept[1]) << server_.AccessLog();
    EXPECT_EQ(kept[2], kept[3]) << server_.AccessLog();

    EXPECT_EQ(Get(0, "small.txt", "e"), 0);
    EXPECT_EQ(Get(0, "small.txt", "f"), 0);
    // The log keeps growing, so the first four entries are the session's and own[4] and own[5]
    // belong to e and f.
    const std::vector<std::string> own = Connections(server_.AccessLog());
    ASSERT_EQ(own.size(), 6u);
    EXPECT_NE(own[4], own[5]);
    // The session's last connection is not picked up again after the session has ended.
    EXPECT_NE(own[4], kept[3]);
}

// Pins the exact sequence of options for a transfer with a window and one without, so adding,
// dropping or moving an option means changing these lists too.
TEST_F(Download, OptionsInTheirOrder) {
    release_.WriteFile("f", "x");
    StartServer();
    std::vector<CURLoption> seen;
    // The recorder refers to the local seen, so it has to be taken out again before the test
    // returns.
    vl::SetCurlOptionRecorder([&](const vl::RecordedOption& o) { seen.push_back(o.option); });
    vltest::RecordingTarget window;
    EXPECT_EQ(Get(window.hwnd(), "f", "with-window"), 0);
    const std::vector<CURLoption> withWindow = seen;
    seen.clear();
    EXPECT_EQ(Get(0, "f", "without"), 0);
    vl::SetCurlOptionRecorder(nullptr);
    // The window adds the three progress options right after CURLOPT_WRITEDATA, making 15 instead
    // of 12; the rest keep their order.
    EXPECT_EQ(withWindow, (std::vector<CURLoption>{
                              CURLOPT_URL, CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA,
                              CURLOPT_PROGRESSFUNCTION, CURLOPT_PROGRESSDATA, CURLOPT_NOPROGRESS,
                              CURLOPT_ERRORBUFFER, CURLOPT_NOSIGNAL, CURLOPT_BUFFERSIZE,
                              CURLOPT_LOW_SPEED_LIMIT, CURLOPT_LOW_SPEED_TIME, CURLOPT_USERAGENT,
                              CURLOPT_ACCEPT_ENCODING, CURLOPT_PROXYAUTH, CURLOPT_FAILONERROR}));
    EXPECT_EQ(seen, (std::vector<CURLoption>{
                        CURLOPT_URL, CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA, CURLOPT_ERRORBUFFER,
                        CURLOPT_NOSIGNAL, CURLOPT_BUFFERSIZE, CURLOPT_LOW_SPEED_LIMIT,
                        CURLOPT_LOW_SPEED_TIME, CURLOPT_USERAGENT, CURLOPT_ACCEPT_ENCODING,
                        CURLOPT_PROXYAUTH, CURLOPT_FAILONERROR}));
}

}  // namespace

namespace {

// A followed redirect's head is not the answer: the head observer (what a
// resumed download judges its range by) sees only the final one.
TEST_F(Download, TheHeadObserverSeesOnlyTheFinalHeadOfARedirect) {
    const std::string body(1000, 'r');
    release_.WriteFile("file.bin", body);
    vltest::NginxOptions options;
    options.locations = {NginxLocation::Redirect("/moved", "/file.bin", 301)};
    StartServer(options);
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        // The setting is made outside the transfer's limits and stays in force, so it is put back
        // to false after each round for the tests that follow.
        vl::SetFollowRedirects(follow);
        std::vector<long> heads;
        vl::RangeRequest range;
        range.onHead = [&](const vl::ResponseHead& head) {
            heads.push_back(head.status);
            return true;
        };
        vl::TransferLimits limits;
        // limits holds only a pointer, so range, and heads which its callback fills, must outlive
        // the download.
        limits.range = &range;
        const std::u16string path = platform::FromUtf8(local_.Path("target"));
        {
            // The block ends the file object's life before the target is read back.
            const platform::File file = platform::File::CreateAlways(path);
            EXPECT_EQ(vl::DownloadToFile(server_.BaseUrl() + "moved", file, limits, {}).code, 0);
        }
        vl::SetFollowRedirects(false);
        // Exactly one head in either case: the 301 itself when it is not followed, and otherwise
        // the 200 alone, without the 301 before it.
        EXPECT_EQ(heads, std::vector<long>{follow ? 200L : 301L});
        if (follow) {
            EXPECT_EQ(local_.ReadFile("target"), body);
        }
    }
}

}  // namespace
