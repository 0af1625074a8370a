#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "platform/text.h"
#include "squid_proxy.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

const std::vector<std::string> kFound = {"Updater started",          "Command line: --check",
                                         "Background check started", "Downloading Update.txt",
                                         "New version found",        "Updater closed"};
const std::vector<std::string> kNone = {"Updater started",          "Command line: --check",
                                        "Background check started", "Downloading Update.txt",
                                        "No updates found",         "Updater closed"};

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

class Check : public UpdaterTest {};

// What the remembered state says against the manifest on the server.
TEST_F(Check, ExitCodeLogAndStateFollowTheRememberedState) {
    StartServer();
    Publish({{"a.txt", "alpha"}, {"sub\\b.txt", "beta"}});
    const std::string digest = Md5(release_.ReadFile("Update.txt"));
    struct Case {
        std::string state;  // empty: no file
        int exitCode;
    };
    const Case cases[] = {
        {"[Last]\r\nHash = " + digest + "\r\nDirty = false\r\nTime = 1\r\n", 3},
        {"[Last]\r\nHash = " + digest + "\r\nDirty = 0\r\n", 3},
        {"[last]\r\nhash = " + digest + "\r\ndirty = no\r\n", 3},
        {"[Last]\r\nHash = " + digest + "\r\nDirty = off\r\n", 3},
        {"[Last]\r\nHash = " + digest + "\r\nDirty = true\r\nTime = 1\r\n", 2},
        {"[Last]\r\nHash = " + digest + "\r\nTime = 1\r\n", 2},
        {"[Last]\r\nHash = " + digest + "\r\nDirty = \r\n", 2},
        {"[Last]\r\nHash = " + Upper(digest) + "\r\nDirty = false\r\n", 2},
        {"[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\nDirty = false\r\n", 2},
        {"", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.state.empty()) {
            unlink(prog_.Path("Config/Update.ini").c_str());
        } else {
            prog_.WriteFile("Config/Update.ini", c.state);
        }
        const std::time_t before = std::time(nullptr);
        const RunResult result = RunUpdater({"--check"});
        const std::time_t after = std::time(nullptr);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.stderrText;
        EXPECT_EQ(ProgramFile("Update.txt"), release_.ReadFile("Update.txt"));
        if (c.exitCode == 2) {
            EXPECT_EQ(LogMessages(), kFound);
            if (c.state.empty()) {
                EXPECT_FALSE(prog_.Exists("Config/Update.ini"));
            } else {
                EXPECT_EQ(ProgramFile("Config/Update.ini"), c.state);
            }
            continue;
        }
        EXPECT_EQ(LogMessages(), kNone);
        // Only "Time" changes: the run's start, in place, with the mark added.
        const std::string saved = ProgramFile("Config/Update.ini");
        ASSERT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
        const size_t at = saved.find("Time = ");
        ASSERT_NE(at, std::string::npos) << saved;
        const long long time = std::stoll(saved.substr(at + 7));
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
        std::string expected = c.state;
        const size_t old = expected.find("Time = ");
        if (old == std::string::npos) {
            expected += "Time = " + std::to_string(time) + "\r\n";
        } else {
            expected.replace(old, expected.find("\r\n", old) - old,
                             "Time = " + std::to_string(time));
        }
        // The library writes " = " around every "=".
        EXPECT_EQ(saved.substr(3), expected);
    }
}

TEST_F(Check, EmptyManifestIsDigestedLikeAnyOther) {
    StartServer();
    release_.WriteFile("Update.txt", "");
    prog_.WriteFile("Config/Update.ini",
                    "[Last]\r\nHash = d41d8cd98f00b204e9800998ecf8427e\r\nDirty = false\r\n");
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);
}

TEST_F(Check, FailuresGiveExitCodeOneAndTheTransferCode) {
    struct Case {
        std::string name;
        std::string url;  // empty: the test server
        std::string logLine;
        bool backsOff;  // the server's trouble: the next scheduled runs keep away
    };
    NginxOptions options;
    options.locations = {NginxLocation::FixedStatus("/broken/Update.txt", 500, "oops")};
    StartServer(options);
    const int closedPort = PickFreePort("127.0.0.1");
    const Case cases[] = {
        {"not published", "", "Download error 22", false},
        {"server error", server_.BaseUrl() + "broken/", "Download error 22", true},
        {"nobody listening", "http://127.0.0.1:" + std::to_string(closedPort) + "/",
         "Download error 7", true},
        {"not http", "ftp://127.0.0.1/", "Download error 3", false},
        {"no trailing slash", server_.BaseUrl() + "x", "Download error 3", false},
        {"no host", "http:///", "Download error 3", false},
    };
    const std::string state = "[Last]\r\nHash = abc\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prog_.WriteFile("Config/Update.ini", state);
        if (!c.url.empty())
            prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + c.url + "\r\n");
        const RunResult result = RunUpdater({"--check"});
        EXPECT_EQ(result.exitCode, 1);
        // Nothing for scripts to parse on standard output; the cause on standard error.
        EXPECT_EQ(result.stdoutText, "");
        EXPECT_EQ(result.stderrText.rfind("Updater.exe: Can't connect to server: ", 0), 0u)
            << result.stderrText;
        EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1)
            << result.stderrText;
        const std::vector<std::string> log = LogMessages();
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[log.size() - (c.backsOff ? 3 : 2)], c.logLine);
        EXPECT_EQ(log[3], "Downloading Update.txt");
        const bool refused = c.logLine == "Download error 3";
        EXPECT_EQ(log.size(), refused || c.backsOff ? 7u : 6u);
        if (refused) {
            EXPECT_EQ(log[4].find("Refused the server URL"), 0u) << log[4];
            EXPECT_EQ(log[4].find(c.url), std::string::npos);  // the value stays out of the log
        }
        if (!c.backsOff) {
            EXPECT_EQ(ProgramFile("Config/Update.ini"), state);
            continue;
        }
        // The back-off is added beside the state, which stays as it was.
        EXPECT_EQ(log[5].find("Backing off for "), 0u) << log[5];
        const std::string saved = ProgramFile("Config/Update.ini");
        EXPECT_EQ(
            saved.rfind(
                "\xEF\xBB\xBF" + state + "\r\n\r\n[Backoff]\r\nFailures = 1\r\nNotBefore = ", 0),
            0u)
            << saved;
    }
}

// Config\Server.ini as Notepad saves it, in each of its encodings; and what
// is not text in any of them is refused, never read as no file at all (which
// would send the check to the built-in server).
TEST_F(Check, ServerSettingsAreReadInNotepadsEncodingsAndNeverGuessed) {
    StartServer();
    Publish({{"a.txt", "alpha"}});
    const std::string text = "; R\xC3\xA9glages\r\n[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n";
    const auto utf16 = [&](bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        const std::u16string wide = platform::FromUtf8(text);
        for (const char16_t c : wide) {
            const char high = static_cast<char>(c >> 8);
            const char low = static_cast<char>(c & 0xFF);
            out += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return out;
    };
    struct Case {
        std::string name;
        std::string bytes;
        bool read;
    };
    const std::string le = utf16(false);
    const Case cases[] = {
        {"UTF-8", text, true},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text, true},
        {"UTF-16 little-endian", le, true},
        {"UTF-16 big-endian", utf16(true), true},
        {"UTF-16 cut within a character", le.substr(0, le.size() - 1), false},
        {"UTF-16 without its mark", le.substr(2), false},
        {"not UTF-8 (Latin-1)", "; R\xE9glages\r\n" + text.substr(text.find('[')), false},
        {"a folder of that name", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(prog_.Path("Updater.log").c_str());
        std::filesystem::remove_all(prog_.Path("Config/Server.ini"));
        if (c.bytes.empty()) {
            std::filesystem::create_directory(prog_.Path("Config/Server.ini"));
        } else {
            prog_.WriteFile("Config/Server.ini", c.bytes);
        }
        const std::string requestsBefore = server_.AccessLog();
        const RunResult result = RunUpdater({"--check"});
        const std::vector<std::string> log = LogMessages();
        if (c.read) {
            EXPECT_EQ(result.exitCode, 2) << result.stderrText;
            EXPECT_EQ(log, kFound);
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.stderrText.find("Refused Config\\Server.ini: it could not be read"),
                  std::string::npos)
            << result.stderrText;
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "Refused Config\\Server.ini: it could not be read as UTF-8, UTF-16 "
                            "or the ANSI code page"),
                  log.end());
        EXPECT_EQ(server_.AccessLog(), requestsBefore);
    }
}

// A proxy file that cannot be read may name the only way out: nothing goes
// without it. One that reads, in any of the encodings, is followed.
TEST_F(Check, AProxyFileThatCannotBeReadSendsNothing) {
    StartServer();
    Publish({{"a.txt", "alpha"}});
    const std::string port = std::to_string(PickFreePort("127.0.0.1"));
    const std::string proxy = "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " + port + "\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char c : proxy) utf16 += std::string{c, '\0'};
    const std::string unreadable =
        "Updater.exe: Can't connect to server: transfer error 102: Config\\Proxy.ini could not be "
        "read as UTF-8, UTF-16 or the ANSI code page, so nothing is sent without the proxy it may "
        "name\n";
    struct Case {
        std::string name;
        std::string bytes;
        std::string stderrStart;
    };
    const Case cases[] = {
        {"UTF-16 with its mark, read: its proxy is asked", utf16,
         "Updater.exe: Can't connect to server: transfer error 7 (Couldn't connect to server): no "
         "connection to the proxy 127.0.0.1:" +
             port + " "},
        {"UTF-16 without its mark", utf16.substr(2), unreadable},
        {"not UTF-8", "[Proxy]\r\nAddr = h\xE9te\r\n", unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(prog_.Path("Config/Update.ini").c_str());  // no back-off from the case before
        prog_.WriteFile("Config/Proxy.ini", c.bytes);
        const std::string requestsBefore = server_.AccessLog();
        const RunResult result = RunUpdater({"--check"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.stderrText.rfind(c.stderrStart, 0), 0u) << result.stderrText;
        EXPECT_EQ(server_.AccessLog(), requestsBefore);
    }
}

TEST_F(Check, UnwritableStateFileChangesNothingButStillAnswers) {
    StartServer();
    Publish({{"a.txt", "alpha"}});
    const std::string state = "[Last]\r\nHash = " + Md5(release_.ReadFile("Update.txt")) +
                              "\r\nDirty = false\r\nTime = 1\r\n";
    prog_.WriteFile("Config/Update.ini", state);
    // The program folder is the user's; the Config folder and the file are not.
    ASSERT_TRUE(prog_.ChownTree("nobody"));
    ASSERT_EQ(chown(prog_.Path("Config").c_str(), 0, 0), 0);
    ASSERT_EQ(chown(prog_.Path("Config/Update.ini").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(prog_.Path("Config").c_str(), 0755), 0);
    ASSERT_EQ(chmod(prog_.Path("Config/Update.ini").c_str(), 0644), 0);
    RunOptions options = UpdaterOptions({"--check"});
    options.runAsUser = "nobody";
    const RunResult result = vltest::Run(options);
    EXPECT_EQ(result.exitCode, 3) << result.stderrText << result.startError;
    EXPECT_EQ(ProgramFile("Config/Update.ini"), state);
    // The answer stands, but the failed save is said; and without a kept
    // cohort no rollout is followed.
    std::vector<std::string> expected = kNone;
    expected.insert(expected.end() - 2,
                    "Update.d/rollout.txt is not read: Config\\Rollout.txt cannot be written");
    expected.insert(expected.end() - 1, "Can't save Config\\Update.ini");
    EXPECT_EQ(LogMessages(), expected);
}

// A published file as `seconds` old: a release that has settled.
void Age(const TempDir& release, const std::string& file, time_t seconds = 3600) {
    const struct timeval then[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimes(release.Path(file).c_str(), then), 0);
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A check of an unchanged manifest costs a 304 and answers as before, with
// nginx's ETag and, without one, its Last-Modified date; a new release still
// comes whole. The server is a plain one: nothing new is asked of it.
TEST_F(Check, AnUnchangedManifestCostsA304) {
    for (const std::string directives : {"", "etag off;"}) {
        SCOPED_TRACE(directives);
        std::filesystem::remove_all(prog_.Path("Config"));
        StartServer(NginxOptions{.serverDirectives = directives});
        Publish({{"a.txt", "alpha"}});
        Age(release_, "Update.txt");
        ASSERT_EQ(RunUpdater({"--unattended"}).exitCode, 0);
        ASSERT_TRUE(prog_.Exists("Config/Update.tag"));

        std::filesystem::remove(prog_.Path("Updater.log"));
        EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);
        EXPECT_EQ(LogMessages(), kNone);
        Publish({{"a.txt", "alpha, the second release"}});
        Age(release_, "Update.txt", 1800);
        EXPECT_EQ(RunUpdater({"--check"}).exitCode, 2);
        const std::vector<std::string> answers = AnswersTo(server_.AccessLog(), "Update.txt");
        ASSERT_EQ(answers.size(), 3u) << server_.AccessLog();
        EXPECT_EQ(answers[0].rfind("200 ", 0), 0u);
        EXPECT_EQ(answers[1], "304 0");
        EXPECT_EQ(answers[2].rfind("200 ", 0), 0u);
    }
}

// Where the copy at hand is not what the server's 304 speaks of, or the
// server's validator could still name another file, the manifest comes whole;
// a 304 that nothing asked for is a failure, never an empty manifest.
TEST_F(Check, A304ThatCannotBeTrustedIsNotTaken) {
    NginxOptions options;
    options.locations = {NginxLocation::FixedStatus("/stuck/Update.txt", 304, "")};
    StartServer(options);
    Publish({{"a.txt", "alpha"}});
    Age(release_, "Update.txt");
    ASSERT_EQ(RunUpdater({"--unattended"}).exitCode, 0);
    const std::string manifest = release_.ReadFile("Update.txt");

    // Changed here since the server's answer named it.
    prog_.WriteFile("Update.txt", manifest + ManifestLine(Md5("extra"), "extra.txt"));
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);
    EXPECT_EQ(ProgramFile("Update.txt"), manifest);
    EXPECT_TRUE(HasLine(LogMessages(),
                        "Update.txt is not the one the server's validator names; fetching it "
                        "whole"));
    std::vector<std::string> answers = AnswersTo(server_.AccessLog(), "Update.txt");
    ASSERT_EQ(answers.size(), 3u) << server_.AccessLog();
    EXPECT_EQ(answers[1], "304 0");
    EXPECT_EQ(answers[2].rfind("200 ", 0), 0u);

    // Published a moment ago: a file replaced again within the same second
    // would keep its date, so no validator is kept and every check fetches it.
    Publish({{"a.txt", "alpha, again"}});
    EXPECT_EQ(RunUpdater({"--unattended"}).exitCode, 0);
    EXPECT_FALSE(prog_.Exists("Config/Update.tag"));
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);
    answers = AnswersTo(server_.AccessLog(), "Update.txt");
    ASSERT_EQ(answers.size(), 5u) << server_.AccessLog();
    EXPECT_EQ(answers[4].rfind("200 ", 0), 0u);

    // Another server's 304, to a request without a validator.
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server_.BaseUrl() + "stuck/\r\n");
    const std::string held = ProgramFile("Update.txt");
    const RunResult stuck = RunUpdater({"--check"});
    EXPECT_EQ(stuck.exitCode, 1);
    EXPECT_NE(stuck.stderrText.find("HTTP 304"), std::string::npos) << stuck.stderrText;
    EXPECT_EQ(ProgramFile("Update.txt"), held);
}

// A caching proxy may answer a routine check from what it holds, for as long
// as the server allows: the server saw one request for the manifest.
TEST_F(Check, ACachingProxyMayAnswerRoutineChecks) {
    if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    StartServer(NginxOptions{.serverDirectives = "expires 1h;"});
    Publish({{"a.txt", "alpha"}});
    Age(release_, "Update.txt");
    SquidProxy squid;
    ASSERT_TRUE(squid.Start(SquidOptions{.caching = true}));
    prog_.WriteFile("Config/Proxy.ini", "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                                            std::to_string(squid.port()) + "\r\n");
    ASSERT_EQ(RunUpdater({"--unattended"}).exitCode, 0);
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);
    EXPECT_EQ(AnswersTo(server_.AccessLog(), "Update.txt").size(), 1u) << server_.AccessLog();
}

}  // namespace
}  // namespace vltest
