// Load control of scheduled runs against a real nginx: the jitter before the
// first request, the back-off that keeps a failed fleet from asking again at
// once, and the server's Retry-After.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>

#include "updater_fixture.h"

namespace vltest {
namespace {

// One day in seconds. The tests expect this one limit for the jitter, the back-off and the
// server's Retry-After.
constexpr long long kDay = 86400;

// What the updater stored after failed attempts. `present` tells a file without the section from a
// section whose keys are missing, as both leave the numbers at 0. `notBefore` is in seconds since
// the epoch, comparable with std::time.
struct Backoff {
    bool present = false;
    long long failures = 0;
    long long notBefore = 0;
};

// The stored back-off, from Config\Update.ini as the updater left it.
Backoff ReadBackoff(const std::string& ini) {
    Backoff b;
    const size_t section = ini.find("[Backoff]");
    if (section == std::string::npos) return b;
    b.present = true;
    // Both keys are searched from the section's header on, so an equal key in an earlier section
    // does not count.
    const size_t failures = ini.find("Failures = ", section);
    const size_t notBefore = ini.find("NotBefore = ", section);
    // 11 and 12 are the lengths of "Failures = " and "NotBefore = ". stoll stops at the line end
    // after the digits, and throws when no digits follow.
    if (failures != std::string::npos) b.failures = std::stoll(ini.substr(failures + 11));
    if (notBefore != std::string::npos) b.notBefore = std::stoll(ini.substr(notBefore + 12));
    return b;
}

// The seconds of the jitter line in the log; -1 without one.
long long LoggedJitter(const std::vector<std::string>& log) {
    for (const std::string& line : log) {
        // rfind with position 0 tests the start of the line only.
        if (line.rfind("Waiting ", 0) == 0 &&
            line.find(" seconds before checking (jitter)") != std::string::npos) {
            // Skips the 8 characters of "Waiting "; stoll then stops at the space, so "Waiting
            // 1234 seconds before checking (jitter)" gives 1234.
            return std::stoll(line.substr(8));
        }
    }
    // Not 0, which is a delay that can be drawn.
    return -1;
}

// Compares the start of each line only, so a caller can leave out a tail that varies, such as a
// time or a drawn delay.
bool Logged(const std::vector<std::string>& log, const std::string& start) {
    for (const std::string& line : log) {
        if (line.rfind(start, 0) == 0) return true;
    }
    return false;
}

class LoadControl : public UpdaterTest {
  protected:
    RunResult RunWith(const std::vector<std::string>& args, const std::string& waitScale = "") {
        RunOptions options = UpdaterOptions(args);
        // With "0.001" a jitter of 3600 seconds takes at most 3.6 real seconds. An empty scale
        // sets nothing here, and waits then take their full length.
        if (!waitScale.empty()) options.env["VL_TEST_WAIT_SCALE"] = waitScale;
        return vltest::Run(options);
    }
    Backoff Stored() const {
        // A missing file counts as no back-off, the same result as a file without the section.
        return prog_.Exists("Config/Update.ini") ? ReadBackoff(ProgramFile("Config/Update.ini"))
                                                 : Backoff{};
    }
    // Replaces the whole file. A test that needs other sections beside the back-off has to put
    // them back afterwards.
    void StoreBackoff(long long failures, long long notBefore) {
        prog_.WriteFile("Config/Update.ini", "[Backoff]\r\nFailures = " + std::to_string(failures) +
                                                 "\r\nNotBefore = " + std::to_string(notBefore) +
                                                 "\r\n");
    }
    // Counts over the server's whole access log, so the number adds up across the runs of a test.
    size_t ManifestRequests() const { return AnswersTo(server_.AccessLog(), "Update.txt").size(); }
    // Points the installation at a port where nothing listens.
    void ServerDown() {
        // Only the address changes: an nginx already started keeps running and logging, and its
        // log can still show that no request came. The whole file is replaced, so a test that
        // wants the server back writes Server.ini again.
        prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = http://127.0.0.1:" +
                                                 std::to_string(PickFreePort("127.0.0.1")) +
                                                 "/\r\n");
    }
};

// The drawn delay is logged unscaled and is really waited; each run draws
// its own, within [0, SECONDS].
TEST_F(LoadControl, JitterIsLoggedAndWaitedBeforeTheFirstRequest) {
    StartServer();
    // A skip raised inside StartServer leaves only that function; the test body has to return by
    // itself.
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    for (const char* mode : {"--check", "--unattended"}) {
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(mode) + " run " + std::to_string(run));
            const auto start = std::chrono::steady_clock::now();
            const RunResult result = RunWith({mode, "--jitter=3600"}, "0.001");
            const auto spent = std::chrono::steady_clock::now() - start;
            // A check finds the update (2), the first unattended run installs it (0), and a later
            // run may find nothing to do (3).
            EXPECT_TRUE(result.exitCode == 2 || result.exitCode == 0 || result.exitCode == 3)
                << result.exitCode << result.stderrText;
            const std::vector<std::string> log = LogMessages();
            const long long delay = LoggedJitter(log);
            // Ends the test on -1, because the bounds below would hold for a missing line too.
            ASSERT_GE(delay, 0) << testing::PrintToString(log);
            EXPECT_LE(delay, 3600);
            // At a scale of 0.001 each logged second is one real millisecond: a delay of 1800 must
            // take at least 1.8 seconds. There is no upper bound, as the run itself takes time as
            // well.
            EXPECT_GE(spent, std::chrono::microseconds(delay * 1000));
            // Before the first request: the wait comes right after the command line.
            EXPECT_EQ(log[2].find("Waiting "), 0u) << testing::PrintToString(log);
            const std::string line =
                "Waiting " + std::to_string(delay) + " seconds before checking (jitter)\n";
            // One comparison for both modes: an unattended run prints the line before anything
            // else, while a check's output must not begin with it.
            EXPECT_EQ(result.stdoutText.find(line) == 0, std::string(mode) == "--unattended")
                << result.stdoutText;
        }
    }
}

TEST_F(LoadControl, JitterComesFromServerIniUnlessTheSwitchSaysOtherwise) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    prog_.WriteFile("Config/Server.ini",
                    "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\nJitter = 1000\r\n");
    // A check installs nothing, so a.txt stays outstanding and each check in this test ends with
    // 2.
    EXPECT_EQ(RunWith({"--check"}, "0.001").exitCode, 2);
    const long long fromFile = LoggedJitter(LogMessages());
    EXPECT_GE(fromFile, 0);
    EXPECT_LE(fromFile, 1000);

    // The file still says 1000; the switch wins, and 0 means no wait and no jitter line.
    EXPECT_EQ(RunWith({"--check", "--jitter=0"}, "0.001").exitCode, 2);
    EXPECT_EQ(LoggedJitter(LogMessages()), -1);

    // A day at most, said in the log; 1e-5 makes the day under a second.
    EXPECT_EQ(RunWith({"--check", "--jitter=999999999999999999999"}, "0.00001").exitCode, 2);
    const std::vector<std::string> log = LogMessages();
    // The 21 digits do not fit, so the value is first held at the largest signed 64-bit number and
    // then capped at a day. The log names both.
    EXPECT_TRUE(Logged(log, "Jitter of 9223372036854775807 seconds capped at 86400 seconds"))
        << testing::PrintToString(log);
    EXPECT_LE(LoggedJitter(log), kDay);

    prog_.WriteFile("Config/Server.ini",
                    "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\nJitter = soon\r\n");
    // A bad value in the file is only logged and the check goes on without jitter, whereas a bad
    // switch ends the run. No scale is given, since no wait is expected.
    EXPECT_EQ(RunWith({"--check"}).exitCode, 2);
    EXPECT_TRUE(Logged(LogMessages(), "Ignoring Jitter in Config\\Server.ini"));
    EXPECT_EQ(LoggedJitter(LogMessages()), -1);
}

TEST_F(LoadControl, BadJitterValueIsRefusedBeforeAnyRequest) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    for (const char* mode : {"--check", "--unattended"}) {
        // No number, an empty value, no equals sign, a negative number, a fraction and a unit:
        // each is refused in both modes.
        for (const char* jitter : {"--jitter=abc", "--jitter=", "--jitter", "--jitter=-5",
                                   "--jitter=1.5", "--jitter=60s"}) {
            SCOPED_TRACE(std::string(mode) + " " + jitter);
            const RunResult result = RunWith({mode, jitter});
            EXPECT_EQ(result.exitCode, 1);
            // The full text is compared, so nothing else may be printed, and the message quotes
            // the argument as given, switch name included.
            EXPECT_EQ(result.stderrText, std::string("Updater.exe: --jitter needs a whole number "
                                                     "of seconds, e.g. --jitter=3600 (got \"") +
                                             jitter + "\")\n");
            EXPECT_EQ(result.stdoutText, "");
        }
    }
    EXPECT_EQ(ManifestRequests(), 0u);
}

// Ctrl-C ends the jitter's wait at once, as it aborts an update.
TEST_F(LoadControl, StopSignalEndsTheJitterWait) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    SpawnedProcess run = SpawnUpdater({"--unattended", "--jitter=86400"});
    // The signal must arrive during the wait, so the test first sees the line that announces it.
    ASSERT_TRUE(WaitForOutput(run, "before checking (jitter)"));
    // The draw starts at 0, and a very short wait could run out by itself. From 30 seconds up, an
    // end within the 5 seconds allowed below can only come from the signal.
    if (LoggedJitter(LogMessages()) < 30) GTEST_SKIP() << "drew too short a wait to interrupt";
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.Kill(SIGINT));
    const std::optional<int> code = run.Wait(std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(*code, 1);
    EXPECT_NE(run.Stdout().find("Aborting update\n"), std::string::npos) << run.Stdout();
    EXPECT_EQ(run.Stderr(), "Updater.exe: User aborted\n");
    EXPECT_TRUE(Logged(LogMessages(), "Aborting update"));
    EXPECT_EQ(ManifestRequests(), 0u);
    EXPECT_FALSE(prog_.Exists("a.txt"));
}

// A check that cannot reach the server keeps the next scheduled runs away
// from it until NotBefore; then they run again.
TEST_F(LoadControl, AfterAFailureScheduledRunsStayAwayUntilNotBefore) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    ServerDown();
    // Taken before the run, while the upper bound reads the clock after it, so the run's own
    // duration cannot break either bound.
    const long long before = std::time(nullptr);
    EXPECT_EQ(RunWith({"--check"}).exitCode, 1);
    const Backoff first = Stored();
    ASSERT_TRUE(first.present);
    EXPECT_EQ(first.failures, 1);
    // The first failure's delay lies between half of 900 seconds and all of it.
    EXPECT_GE(first.notBefore, before + 450);
    EXPECT_LE(first.notBefore, std::time(nullptr) + 900);
    EXPECT_TRUE(Logged(LogMessages(), "Backing off for "));

    // The server is back, but the window is not over: no request at all.
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n");
    for (const char* mode : {"--check", "--unattended"}) {
        SCOPED_TRACE(mode);
        const RunResult result = RunWith({mode, "--jitter=3600"});
        // A second instance is refused with 4 as well, so the message is checked too.
        EXPECT_EQ(result.exitCode, 4);
        EXPECT_EQ(result.stderrText.rfind("Updater.exe: Backing off after failed attempts to "
                                          "reach the update server (1 in a row): next try at ",
                                          0),
                  0u)
            << result.stderrText;
        EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1);
        EXPECT_EQ(result.stdoutText, "");
        const std::vector<std::string> log = LogMessages();
        EXPECT_TRUE(Logged(log, "Backing off after failed attempts"))
            << testing::PrintToString(log);
        // Backing off comes before the jitter: nothing to wait for.
        EXPECT_EQ(LoggedJitter(log), -1);
        // A run that was held back must not move the time. Otherwise runs scheduled more often
        // than the delay would postpone the next try without end.
        EXPECT_EQ(Stored().notBefore, first.notBefore);
    }
    EXPECT_EQ(ManifestRequests(), 0u);

    // Once NotBefore has passed, the check runs, and its answer clears the back-off.
    StoreBackoff(1, std::time(nullptr) - 1);
    EXPECT_EQ(RunWith({"--check"}).exitCode, 2);
    // The only request in the whole test: the failed check went to another port and the two
    // held-back runs sent none.
    EXPECT_EQ(ManifestRequests(), 1u);
    // The answer alone clears the back-off; the update it announced is not installed yet.
    EXPECT_FALSE(Stored().present) << ProgramFile("Config/Update.ini");
    EXPECT_TRUE(Logged(LogMessages(), "The server answered: back-off cleared"));
}

TEST_F(LoadControl, ConsecutiveFailuresDoubleTheDelayUpToADay) {
    // No nginx is started, so this test also runs where it is not installed.
    ServerDown();
    for (long long failures = 1; failures <= 4; ++failures) {
        SCOPED_TRACE(failures);
        const long long before = std::time(nullptr);
        EXPECT_EQ(RunWith({"--unattended"}).exitCode, 1);
        const long long after = std::time(nullptr);
        const Backoff b = Stored();
        EXPECT_EQ(b.failures, failures);
        // 900, 1800, 3600 and 7200 seconds for the four rounds. The delay lies in the upper half,
        // so the fourth failure waits between 3600 and 7200.
        const long long span = 900LL << (failures - 1);
        EXPECT_GE(b.notBefore, before + span / 2);
        EXPECT_LE(b.notBefore, after + span);
        // As if the time had passed.
        StoreBackoff(b.failures, after - 1);
    }
    // By the same doubling the eighth failure would already pass a day (900 << 7 is 115200). After
    // 40 the delay must stay between half a day and a day, while the count still rises to 41.
    StoreBackoff(40, std::time(nullptr) - 1);
    const long long before = std::time(nullptr);
    EXPECT_EQ(RunWith({"--check"}).exitCode, 1);
    const Backoff capped = Stored();
    EXPECT_EQ(capped.failures, 41);
    EXPECT_GE(capped.notBefore, before + kDay / 2);
    EXPECT_LE(capped.notBefore, std::time(nullptr) + kDay);
}

// Only Config\Update.ini's own section changes; what else is there stays,
// byte for byte, and a missing Config folder stores nothing.
TEST_F(LoadControl, BackoffIsMergedBesideTheStateAndClearedByASuccess) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    const std::string state =
        "[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\nDirty = "
        "false\r\nTime = 5\r\nSignedTime = 7\r\n";
    prog_.WriteFile("Config/Update.ini", state);
    // Kept because ServerDown overwrites Server.ini.
    const std::string url = "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n";
    ServerDown();
    EXPECT_EQ(RunWith({"--check"}).exitCode, 1);
    const std::string failed = ProgramFile("Config/Update.ini");
    // The rewritten file gains a UTF-8 byte-order mark that the state lacked. Only the beginning
    // is compared, since NotBefore differs from run to run.
    EXPECT_EQ(failed.rfind("\xEF\xBB\xBF" + state + "\r\n\r\n[Backoff]\r\nFailures = 1\r\n", 0), 0u)
        << failed;

    prog_.WriteFile("Config/Server.ini", url);
    // A NotBefore further ahead than the cap is a clock set back: ignored, cleared.
    StoreBackoff(3, std::time(nullptr) + 3 * kDay);
    // StoreBackoff left only its own section, so the state is put in front of it again.
    prog_.WriteFile("Config/Update.ini", state + "\r\n" + ProgramFile("Config/Update.ini"));
    EXPECT_EQ(RunWith({"--check"}).exitCode, 2);
    EXPECT_TRUE(Logged(LogMessages(), "Ignoring the stored back-off: its time "));
    // The blank line before the section goes along with it, leaving just the mark and the state.
    EXPECT_EQ(ProgramFile("Config/Update.ini"), "\xEF\xBB\xBF" + state);

    // A success clears what a failure stored.
    prog_.WriteFile("Config/Update.ini", failed);
    StoreBackoff(2, std::time(nullptr) - 1);
    prog_.WriteFile("Config/Update.ini", state + "\r\n" + ProgramFile("Config/Update.ini"));
    EXPECT_EQ(RunWith({"--check"}).exitCode, 2);
    EXPECT_EQ(ProgramFile("Config/Update.ini"), "\xEF\xBB\xBF" + state);

    // A check working in a folder without Config stores nothing, and nothing
    // holds its next run back.
    TempDir elsewhere("vl-no-config");
    ServerDown();
    // A stored back-off would end the second run with 4; another 1 shows that it tried the server
    // again.
    for (int run = 0; run < 2; ++run) {
        RunOptions check = UpdaterOptions({"--check"});
        check.workingDirectory = elsewhere.path();
        EXPECT_EQ(vltest::Run(check).exitCode, 1);
    }
    EXPECT_FALSE(elsewhere.Exists("Config"));
}

// A busy server's Retry-After sets the earliest next try when it is longer
// than the back-off; one without it (an older server) gets the plain back-off.
TEST_F(LoadControl, RetryAfterOfABusyServerIsHonouredUpToADay) {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    // Fixed once, before nginx starts. Some seconds pass before the date case runs, so that case
    // accepts 4990 instead of 5000.
    const std::time_t in5000 = std::time(nullptr) + 5000;
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&in5000));
    struct Case {
        std::string name;
        int status;
        std::string header;
        long long least, most;  // NotBefore - now
        bool capped;
    };
    // A first failure alone gives 450 to 900 seconds. A Retry-After of 3000 exceeds that and sets
    // the time, while 120 is shorter and changes nothing. The header counts for 503 and 429 but
    // not for 500. The extra second in the upper bounds allows for rounding.
    const Case cases[] = {
        {"503 seconds", 503, "Retry-After: 3000", 3000, 3001, false},
        {"503 short", 503, "Retry-After: 120", 450, 901, false},
        {"429 seconds", 429, "Retry-After: 4000", 4000, 4001, false},
        {"503 date", 503, std::string("Retry-After: ") + date, 4990, 5001, false},
        {"503 a year", 503, "Retry-After: 31536000", kDay, kDay + 1, true},
        {"503 garbage", 503, "Retry-After: soon", 450, 901, false},
        {"503 without", 503, "", 450, 901, false},
        {"500 ignores it", 500, "Retry-After: 3000", 450, 901, false},
        {"502 without", 502, "", 450, 901, false},
    };
    NginxOptions options;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // One server holds all the cases, each below its own number: case 3 answers at
        // /3/Update.txt, and Server.ini selects it by its address.
        options.locations.push_back(NginxLocation::FixedStatus(
            "/" + std::to_string(i) + "/Update.txt", cases[i].status, "busy", cases[i].header));
    }
    StartServer(options);
    const std::string base = server_.BaseUrl();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        prog_.WriteFile("Config/Server.ini",
                        "[Server]\r\nUrl = " + base + std::to_string(i) + "/\r\n");
        // Drops the previous case's back-off, which would hold this run back and raise the count
        // above 1.
        prog_.WriteFile("Config/Update.ini", "[Last]\r\nHash = abc\r\n");
        const long long before = std::time(nullptr);
        const RunResult result = RunWith({"--check"});
        const long long after = std::time(nullptr);
        EXPECT_EQ(result.exitCode, 1) << result.stderrText;
        const Backoff b = Stored();
        EXPECT_EQ(b.failures, 1);
        EXPECT_GE(b.notBefore, before + c.least);
        EXPECT_LE(b.notBefore, after + c.most);
        // Compared as a truth value, so the line must appear for the capped case and must be
        // absent for the others.
        EXPECT_EQ(Logged(LogMessages(),
                         "The server's Retry-After of 31536000 seconds is capped at "
                         "86400 seconds"),
                  c.capped);
        // The next run keeps away.
        EXPECT_EQ(RunWith({"--check"}).exitCode, 4);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case ran twice, yet its path was asked for once: the second run really stayed away.
        EXPECT_EQ(AnswersTo(server_.AccessLog(), std::to_string(i) + "/Update.txt").size(), 1u)
            << cases[i].name;
    }
}

}  // namespace
}  // namespace vltest
