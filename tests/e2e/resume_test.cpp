// Updater.exe killed while a large file arrives continues it on the next run
// with a range request, as a real nginx logs it; a file changed on the server
// meanwhile comes whole; and a caching proxy's stale copy is fetched once
// more past the cache.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "squid_proxy.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

constexpr int kKilled = 128 + SIGKILL;

class Resume : public UpdaterTest {
  protected:
    std::vector<std::string> Answers(const std::string& path) const {
        return AnswersTo(server_.AccessLog(), path);
    }
    // Killed once the first block of big.bin is on the disk.
    void KillWhileReceiving(const std::string& big) {
        Publish({{"big.bin", big}});
        RunOptions options = UpdaterOptions({"--unattended"});
        options.env["VL_TEST_KILL_AT"] = "receiving:big.bin";
        ASSERT_EQ(vltest::Run(options).exitCode, kKilled);
        kept_ = ProgramFile("big.bin.vltmp").size();
        ASSERT_GT(kept_, 0u);
        ASSERT_LT(kept_, big.size());
        ASSERT_TRUE(prog_.Exists("big.bin.vltmp.tag"));
        ASSERT_FALSE(prog_.Exists("big.bin"));
    }
    void ExpectUpdatedTo(const std::string& big) {
        const RunResult run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
        EXPECT_TRUE(ProgramFile("big.bin") == big);
        EXPECT_FALSE(prog_.Exists("big.bin.vltmp") || prog_.Exists("big.bin.vltmp.tag"));
    }
    size_t kept_ = 0;
};

TEST_F(Resume, AKilledDownloadContinuesWithARangeRequest) {
    StartServer();
    if (IsSkipped()) return;
    const std::string big = PatternedBytes(2u << 20, '0');
    KillWhileReceiving(big);
    ExpectUpdatedTo(big);
    // How much of the first answer nginx counts as sent depends on when the
    // kill met its writes; the second asks for exactly what was not kept.
    const std::vector<std::string> answers = Answers("big.bin");
    ASSERT_EQ(answers.size(), 2u) << server_.AccessLog();
    EXPECT_EQ(answers[0].rfind("200 ", 0), 0u) << server_.AccessLog();
    EXPECT_EQ(answers[1], "206 " + std::to_string(big.size() - kept_)) << server_.AccessLog();
}

TEST_F(Resume, AFileChangedOnTheServerMeanwhileComesWhole) {
    StartServer();
    if (IsSkipped()) return;
    KillWhileReceiving(PatternedBytes(2u << 20, '0'));
    const std::string changed = PatternedBytes((2u << 20) + 1, 'A');
    Publish({{"big.bin", changed}});
    ExpectUpdatedTo(changed);
    const std::vector<std::string> answers = Answers("big.bin");
    ASSERT_EQ(answers.size(), 2u) << server_.AccessLog();
    EXPECT_EQ(answers[1], "200 " + std::to_string(changed.size()));
}

// squid keeps the first release's file, fresh for an hour by the server's
// word; the second release's digest shows the copy stale, and the retry
// past the cache gets the new file.
TEST_F(Resume, AStaleCopyInACachingProxyIsFetchedAgainPastIt) {
    if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    // Files may be kept for an hour, the manifest must be revalidated: what
    // the README asks of a publisher behind caches.
    StartServer(
        NginxOptions{.serverDirectives = "expires 1h; location ^~ /Update.txt { expires epoch; }"});
    if (IsSkipped()) return;
    SquidProxy squid;
    ASSERT_TRUE(squid.Start(SquidOptions{.caching = true}));
    prog_.WriteFile("Config/Proxy.ini", "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                                            std::to_string(squid.port()) + "\r\n");
    Publish({{"f.bin", "the first release"}});
    // An hour old: the next release's files differ in their dates too.
    const struct timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const char* file : {"f.bin", "Update.txt"}) {
        ASSERT_EQ(utimes(release_.Path(file).c_str(), hourAgo), 0);
    }
    ASSERT_EQ(RunUpdater({"--unattended"}).exitCode, 0);

    Publish({{"f.bin", "the second release, longer"}});
    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(ProgramFile("f.bin"), "the second release, longer");
    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "f.bin does not have the listed digest; fetching it once more past any "
                        "cache"),
              log.end());
    // The first release's request, and the retry: the stale copy came from squid.
    EXPECT_EQ(Answers("f.bin").size(), 2u) << server_.AccessLog();
}

}  // namespace
}  // namespace vltest
