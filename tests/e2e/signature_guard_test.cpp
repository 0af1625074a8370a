// What a hostile or unlucky server, a cache, a clock or a check beside an
// update can do to a signed release: none of it may leave the state wrong.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "signed_fixture.h"
#include "squid_proxy.h"

namespace vltest {
namespace {

using std::chrono::steady_clock;

long long Now() { return static_cast<long long>(time(nullptr)); }

// True once the process has stopped itself (SIGSTOP at a pause point).
bool WaitUntilStopped(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = steady_clock::now() + timeout;
    do {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(") ");
        if (end != std::string::npos && text.size() > end + 2 && text[end + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (steady_clock::now() < until);
    return false;
}

class SignatureGuard : public Signed {
  protected:
    void SetUp() override {
        // The cases below differ in how the server sends the signature.
        SetUpWith(NginxOptions{.serverDirectives =
                                   "location = /bomb/Update.txt.minisig {"
                                   " add_header Content-Encoding gzip; }\n"
                                   "location = /drip/Update.txt.minisig { limit_rate 1k; }"});
    }

    void PublishSigned(const std::vector<std::pair<std::string, std::string>>& files,
                       long long stamp) {
        Publish(files);
        Sign(Stamped(stamp));
    }

    RunResult RunWith(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) const {
        RunOptions options = UpdaterOptions(args);
        for (const auto& [name, value] : env) options.env[name] = value;
        return vltest::Run(options);
    }

    SpawnedProcess SpawnWith(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) const {
        RunOptions options = UpdaterOptions(args);
        for (const auto& [name, value] : env) options.env[name] = value;
        return Spawn(options);
    }
};

// A signature that never ends, that decodes to far more than it sends, or
// that drips: each is refused within its bounds, says why, and leaves the
// state and the folder as they were.
TEST_F(SignatureGuard, ASignatureTooLargeOrTooSlowIsRefusedWithinBounds) {
    struct Case {
        std::string folder;
        std::string logged;
    };
    const Case cases[] = {
        {"big", "Update.txt.minisig is larger than 16384 bytes"},
        {"bomb", "Update.txt.minisig is larger than 16384 bytes"},
        {"drip", "Update.txt.minisig could not be fetched (Download error 28)"},
    };
    const std::string manifest = release_.ReadFile("Update.txt");
    for (const Case& c : cases) {
        release_.WriteFile(c.folder + "/Update.txt", manifest);
        release_.WriteFile(c.folder + "/a.txt", "alpha");
    }
    release_.WriteFile("big/Update.txt.minisig", std::string(64 << 20, 'A'));
    // 64 MiB of zeros in about 64 KiB.
    ASSERT_TRUE(Tool({"sh", "-c",
                      "head -c 67108864 /dev/zero | gzip -9 > '" +
                          release_.Path("bomb/Update.txt.minisig") + "'"})
                    .ok());
    ASSERT_LT(release_.ReadFile("bomb/Update.txt.minisig").size(), 100u * 1024);
    release_.WriteFile("drip/Update.txt.minisig", std::string(12 * 1024, 'B'));

    const std::string state = kBom +
                              "[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\n"
                              "Dirty = false\r\nTime = 1\r\nSignedTime = 2000\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        prog_.WriteFile("Config/Server.ini",
                        "[Server]\r\nUrl = " + server_.BaseUrl() + c.folder + "/\r\n");
        for (const char* mode : {"--check", "--unattended"}) {
            SCOPED_TRACE(mode);
            prog_.WriteFile("Config/Update.ini", state);
            const auto start = steady_clock::now();
            // The drip would take 12 s; its time limit is cut to 3.
            const RunResult result = RunWith({mode}, {{"VL_TEST_TIME_LIMIT_SCALE", "0.01"}});
            EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_EQ(result.exitCode, 1) << result.stdoutText << result.stderrText;
            EXPECT_TRUE(Contains(LogMessages(), "Release signature refused: " + c.logged));
            const std::string saved = ProgramFile("Config/Update.ini");
            if (c.folder == "drip") {
                // A server that drips is a busy one: scheduled runs back off.
                EXPECT_EQ(saved.rfind(state + "\r\n\r\n[Backoff]\r\nFailures = 1\r\n", 0), 0u)
                    << saved;
            } else {
                EXPECT_EQ(saved, state);
            }
            EXPECT_FALSE(prog_.Exists("a.txt"));
            EXPECT_FALSE(prog_.Exists("Update.txt.minisig.vltmp"));
        }
    }
}

// Files that a cache may keep for an hour.
class CachedSignature : public Signed {
  protected:
    void SetUp() override { SetUpWith(NginxOptions{.serverDirectives = "expires 1h;"}); }
};

// A caching proxy that the server lets keep everything for an hour still
// holds the previous release: the signature is fetched past it, and when it
// does not match the cached manifest the manifest is fetched past it too, so
// the new release is accepted at once.
TEST_F(CachedSignature, ACachingProxyDoesNotServeAnOldSignature) {
    if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    SquidProxy squid;
    ASSERT_TRUE(squid.Start(SquidOptions{.caching = true}));
    prog_.WriteFile("Config/Proxy.ini", "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                                            std::to_string(squid.port()) + "\r\n");
    Sign(Stamped(Now() - 100));
    ASSERT_EQ(RunUpdater({"--unattended"}).exitCode, 0);

    Publish({{"a.txt", "the second release"}});
    Sign(Stamped(Now() - 50));
    RunResult result = RunUpdater({"--check"});
    EXPECT_EQ(result.exitCode, 2) << result.stderrText;
    EXPECT_TRUE(Contains(LogMessages(),
                         "Update.txt may come from a cache that holds an older "
                         "one; fetching it once more past any cache"));
    result = RunUpdater({"--unattended"});
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "the second release");
    EXPECT_FALSE(Contains(LogMessages(), "Release signature refused"));
    // Every signature request reached the server: squid kept none for us
    // (one for the first run, two for the check, one for the update).
    size_t fetched = 0;
    const std::string log = server_.AccessLog();
    for (size_t at = 0; (at = log.find("GET /Update.txt.minisig ", at)) != std::string::npos;
         ++at) {
        ++fetched;
    }
    EXPECT_EQ(fetched, 4u) << log;
}

// A signing time more than a day ahead of the clock would refuse every
// correctly dated release after it: refused itself. An hour ahead is drift.
TEST_F(SignatureGuard, ASignatureDatedInTheFutureIsRefused) {
    const std::string state = kBom + "[Last]\r\nSignedTime = 2000\r\n";
    prog_.WriteFile("Config/Update.ini", state);
    Sign(Stamped(Now() + 2 * 24 * 3600));
    RunResult result = RunUpdater({"--unattended"});
    EXPECT_EQ(result.exitCode, 1) << result.stdoutText;
    EXPECT_TRUE(Contains(LogMessages(),
                         "Release signature refused: Update.txt was signed in the "
                         "future"));
    EXPECT_EQ(ProgramFile("Config/Update.ini"), state);
    EXPECT_FALSE(prog_.Exists("a.txt"));

    const long long soon = Now() + 3600;
    Sign(Stamped(soon));
    result = RunUpdater({"--unattended"});
    EXPECT_EQ(result.exitCode, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    EXPECT_NE(ProgramFile("Config/Update.ini").find("SignedTime = " + std::to_string(soon)),
              std::string::npos);
}

// A check that loaded the state before an update began, and accepts the new
// release's signature while the update holds the manifest, must not write
// back what it loaded: at every point of the update, killed there or
// finishing, a server that then signs the earlier release again brings that
// release back whole.
TEST_F(SignatureGuard, ACheckBesideAnUpdateNeverUndoesItsState) {
    const std::vector<std::pair<std::string, std::string>> first = {{"a.txt", "alpha"},
                                                                    {"b.txt", "beta"}};
    const std::vector<std::pair<std::string, std::string>> second = {{"a.txt", "alpha, second"},
                                                                     {"b.txt", "beta, second"}};
    const char* points[] = {"dirty-saved", "staged:a.txt", "placed:a.txt", "folders-synced",
                            "done-saved"};
    long long stamp = Now() - 10000;
    for (const char* point : points) {
        for (const bool killed : {true, false}) {
            SCOPED_TRACE(std::string(point) + (killed ? ", killed" : ", finishing"));
            // Installed by the first round, or left so by the one before.
            PublishSigned(first, ++stamp);
            const int installed = RunUpdater({"--unattended"}).exitCode;
            ASSERT_TRUE(installed == 0 || installed == 3) << installed;
            PublishSigned(second, ++stamp);

            SpawnedProcess check = SpawnWith({"--check"}, {{"VL_TEST_PAUSE_AT", "state-loaded"}});
            ASSERT_TRUE(WaitUntilStopped(check.pid()));
            SpawnedProcess update = SpawnWith({"--unattended"}, {{"VL_TEST_PAUSE_AT", point}});
            ASSERT_TRUE(WaitUntilStopped(update.pid()));
            const std::string during = ProgramFile("Config/Update.ini");

            // The update holds the manifest: the check may not replace it, nor the state.
            check.Kill(SIGCONT);
            EXPECT_EQ(check.Wait(std::chrono::seconds(30)), 1);
            EXPECT_EQ(ProgramFile("Config/Update.ini"), during);

            if (killed) {
                update.Kill(SIGKILL);
                update.Wait(std::chrono::seconds(30));
            } else {
                update.Kill(SIGCONT);
                EXPECT_EQ(update.Wait(std::chrono::seconds(30)), 0);
            }
            PublishSigned(first, ++stamp);
            const RunResult again = RunUpdater({"--unattended"});
            EXPECT_EQ(again.exitCode, 0) << again.stdoutText << again.stderrText;
            EXPECT_EQ(ProgramFile("a.txt"), "alpha");
            EXPECT_EQ(ProgramFile("b.txt"), "beta");
            EXPECT_NE(ProgramFile("Config/Update.ini")
                          .find("Hash = " + Md5(release_.ReadFile("Update.txt"))),
                      std::string::npos);
        }
    }
}

// A server too busy to give the signature (503 with Retry-After) is as busy
// as one that withholds the manifest: the scheduled runs keep away at least
// as long as it asks, and the next one sends no request.
class BusySignature : public Signed {
  protected:
    void SetUp() override {
        SetUpWith(NginxOptions{.locations = {NginxLocation::FixedStatus(
                                   "/Update.txt.minisig", 503, "busy", "Retry-After: 3000")}});
    }
};

TEST_F(BusySignature, ScheduledRunsKeepAwayAsLongAsTheServerAsks) {
    const long long before = std::time(nullptr);
    EXPECT_EQ(RunUpdater({"--unattended"}).exitCode, 1);
    EXPECT_TRUE(
        Contains(LogMessages(), "Release signature refused: Update.txt.minisig is missing"));
    const std::string state = ProgramFile("Config/Update.ini");
    const size_t at = state.find("[Backoff]\r\nFailures = 1\r\nNotBefore = ");
    ASSERT_NE(at, std::string::npos) << state;
    EXPECT_GE(std::stoll(state.substr(at + 37)), before + 3000) << state;
    const RunResult next = RunUpdater({"--check"});
    EXPECT_EQ(next.exitCode, 4) << next.stderrText;
    EXPECT_EQ(AnswersTo(server_.AccessLog(), "Update.txt").size(), 1u);
    EXPECT_EQ(AnswersTo(server_.AccessLog(), "Update.txt.minisig").size(), 1u);
}

}  // namespace
}  // namespace vltest
