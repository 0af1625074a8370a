// What an unattended run shows to people and scripts: its version, failures
// on standard error with their cause in words, and on a terminal (recorded
// with script(1)) a progress line per file; piped, one line per file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <sstream>
#include <filesystem>
#include <string>

#include "runtime/revision.h"
#include "squid_proxy.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

// The widest row a terminal shows, counting from each carriage return or line end.
size_t LongestRow(const std::string& screen) {
    size_t longest = 0;
    size_t start = 0;
    for (size_t i = 0; i <= screen.size(); ++i) {
        if (i == screen.size() || screen[i] == '\r' || screen[i] == '\n') {
            longest = std::max(longest, i - start);
            start = i + 1;
        }
    }
    return longest;
}

class Console : public UpdaterTest {
  protected:
    // An unattended run on a terminal that script(1) gives it: its standard
    // output holds what the run wrote there.
    // `setup` runs first in the terminal's shell, e.g. "stty cols 40".
    RunResult RunOnTerminal(const std::string& term = "xterm", const std::string& setup = "true") {
        RunOptions terminal = UpdaterOptions({});
        terminal.argv = {"script", "-qefc",
                         setup + "; exec '" + prog_.Path("Updater.exe") + "' --unattended",
                         root_.Path("typescript")};
        terminal.env["TERM"] = term;
        return vltest::Run(terminal);
    }
    // The one line on standard error for a listed file the server answers 404 for.
    std::string NotFoundLine(const std::string& file) const {
        return "Updater.exe: Can't download file " + file +
               ": transfer error 22 (HTTP response code said error): the server answered HTTP "
               "404 for " +
               server_.BaseUrl() + file + "\n";
    }
};

TEST_F(Console, VersionNamesTheRevisionAndLeavesNoLog) {
    const RunResult result = RunUpdater({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutText, "Vellacor Updater r" VL_STRINGIZE(VL_REVISION) "\n");
    EXPECT_FALSE(prog_.Exists("Updater.log"));
}

// A folder the user may not write fails at once, before any request, and
// says so: where no log can be written, the console line is all there is.
TEST_F(Console, AProgramFolderTheUserMayNotWriteIsSaidBeforeAnyRequest) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    // The installation stays root's; nobody may read it, not write it.
    ASSERT_EQ(chmod(prog_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(prog_.Path("Config").c_str(), 0755), 0);
    TempDir own("vl-nobody");
    ASSERT_EQ(mkdir(own.Path("run").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(own.Path("config").c_str(), 0700), 0);
    ASSERT_TRUE(own.ChownTree("nobody"));
    ASSERT_EQ(chmod(own.path().c_str(), 0755), 0);
    for (const char* mode : {"--unattended", "--check"}) {
        SCOPED_TRACE(mode);
        RunOptions options = UpdaterOptions({mode});
        options.runAsUser = "nobody";
        options.env["XDG_RUNTIME_DIR"] = own.Path("run");
        options.env["XDG_CONFIG_HOME"] = own.Path("config");
        const RunResult result = vltest::Run(options);
        EXPECT_EQ(result.exitCode, 1) << result.stderrText << result.startError;
        if (std::string(mode) == "--unattended") {
            EXPECT_EQ(result.stderrText,
                      "Updater.exe: The program folder is not writable: " + prog_.path() + "\n");
        }
    }
    EXPECT_EQ(server_.AccessLog(), "");
    EXPECT_FALSE(prog_.Exists("Updater.log"));
}

// Causes that were once said only in the log reach the error line too.
TEST_F(Console, ARefusedServerUrlOrABodyThatIsNoManifestIsSaidOnStandardError) {
    StartServer();
    if (IsSkipped()) return;
    struct Case {
        const char* name;
        std::string url;
        std::string manifest;
        std::string line;
    };
    const Case cases[] = {
        {"no closing slash", server_.BaseUrl() + "x", "",
         "Updater.exe: Can't connect to server: Refused the server URL in Config\\Server.ini: "
         "not an http or https URL ending in /\n"},
        {"a login page", server_.BaseUrl(), "<html><body>Sign in</body></html>\n",
         "Updater.exe: Can't connect to server: Update.txt from the server is not a manifest\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release_.WriteFile("Update.txt", c.manifest);
        prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + c.url + "\r\n");
        const RunResult result = RunUpdater({"--unattended"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.stderrText, c.line);
    }
}

TEST_F(Console, AMissingFileIsReportedOnStandardErrorWithItsCause) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"gone.bin.placeholder", ""}});
    release_.WriteFile("Update.txt", ManifestLine(Md5("x"), "gone.bin"));
    const RunResult result = RunUpdater({"--unattended"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.stderrText, NotFoundLine("gone.bin"));
    EXPECT_EQ(result.stdoutText.find("Can't download"), std::string::npos) << result.stdoutText;
}

TEST_F(Console, AProxyAskingForCredentialsIsToldApartFromTheServer) {
    if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    SquidProxy squid;
    ASSERT_TRUE(squid.Start(SquidOptions{.user = "updater", .password = "secret"}));
    prog_.WriteFile("Config/Proxy.ini", "[Proxy]\r\nType = 0\r\nAddr = 127.0.0.1\r\nPort = " +
                                            std::to_string(squid.port()) + "\r\n");
    const RunResult result = RunUpdater({"--unattended"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.stderrText,
              "Updater.exe: Can't connect to server: transfer error 22 (HTTP response code said "
              "error): the proxy answered HTTP 407, it wants valid credentials\n");
}

TEST_F(Console, ATerminalSeesAProgressLinePipedOutputOneLinePerFile) {
    // Slow enough for a rate to show: b.bin takes about half a second.
    StartServer(NginxOptions{.limitRate = 600000});
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}, {"b.bin", std::string(300000, 'b')}});
    // a.txt is current, so the scan counts it before b.bin is queued, and
    // b.bin is the one download: downloads at once would share the line.
    prog_.WriteFile("a.txt", "alpha");
    const RunResult recorded = RunOnTerminal();
    ASSERT_EQ(recorded.exitCode, 0) << recorded.stderrText << recorded.stdoutText;
    const std::string screen = recorded.stdoutText;
    EXPECT_NE(screen.find("\r  [2/2] b.bin\x1b[K"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r  [2/2] b.bin  100%"), std::string::npos) << screen;
    EXPECT_NE(screen.find("kB/s\x1b[K"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("a.txt"), std::string::npos) << screen;
    // Once in place, the file has its one line above the live one, which
    // is cleared, never left behind; the run ends with its summary.
    const std::string listedLine = "\r\x1b[K  [2/2] b.bin\r\n";
    const size_t listed = screen.find(listedLine);
    ASSERT_NE(listed, std::string::npos) << screen;
    EXPECT_EQ(screen.find("b.bin", listed + listedLine.size()), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\nPlaced 1 file (300.0 kB) in "), std::string::npos) << screen;

    prog_.WriteFile("a.txt", "changed");
    prog_.WriteFile("b.bin", "changed");
    prog_.WriteFile("Config/Update.ini", "");
    const RunResult piped = RunUpdater({"--unattended"});
    ASSERT_EQ(piped.exitCode, 0) << piped.stderrText;
    EXPECT_EQ(piped.stdoutText.find('\r'), std::string::npos) << piped.stdoutText;
    // Each file once, as it is placed, with the lines dealt with by then.
    for (const char* file : {"] a.txt\n", "] b.bin\n"}) {
        const size_t at = piped.stdoutText.find(file);
        EXPECT_NE(at, std::string::npos) << piped.stdoutText;
        EXPECT_EQ(piped.stdoutText.find(file, at + 1), std::string::npos) << piped.stdoutText;
    }
    // The count reaches the manifest's lines with the last file placed.
    EXPECT_NE(piped.stdoutText.find("  [1/2] "), std::string::npos) << piped.stdoutText;
    EXPECT_NE(piped.stdoutText.find("  [2/2] "), std::string::npos) << piped.stdoutText;
}

// A terminal narrower than the line gets it cut, never wrapped (each wrap
// would leave a row behind at every redraw); one that cannot redraw a line
// (TERM=dumb) gets one line per file, as a pipe does.
TEST_F(Console, ANarrowOrDumbTerminalGetsNoLineItCannotShow) {
    StartServer(NginxOptions{.limitRate = 600000});
    if (IsSkipped()) return;
    const std::string name = "Data/a-long-folder-name/and-a-longer-file-name-than-that.bin";
    Publish({{name, std::string(300000, 'b')}});

    const RunResult narrow = RunOnTerminal("xterm", "stty cols 40");
    ASSERT_EQ(narrow.exitCode, 0) << narrow.stderrText << narrow.stdoutText;
    std::string screen = narrow.stdoutText;
    for (size_t at; (at = screen.find("\x1b[K")) != std::string::npos;) screen.erase(at, 3);
    const size_t longest = LongestRow(screen);
    EXPECT_LE(longest, 39u) << screen;
    // The name gives way to the counts, keeping its end.
    EXPECT_NE(screen.find("] ..."), std::string::npos) << screen;
    EXPECT_NE(screen.find("that.bin  100%"), std::string::npos) << screen;

    unlink(prog_.Path(name).c_str());
    prog_.WriteFile("Config/Update.ini", "");
    const RunResult dumb = RunOnTerminal("dumb");
    ASSERT_EQ(dumb.exitCode, 0) << dumb.stderrText << dumb.stdoutText;
    EXPECT_EQ(dumb.stdoutText.find('\r'), dumb.stdoutText.find("\r\n")) << dumb.stdoutText;
    EXPECT_EQ(dumb.stdoutText.find("\x1b["), std::string::npos) << dumb.stdoutText;
    EXPECT_NE(dumb.stdoutText.find("  [1/1] Data/a-long-folder-name"), std::string::npos)
        << dumb.stdoutText;
}

// Two downloads at once on a terminal, in whichever order they start: each is
// listed, and the line's bytes are always those of the file it names.
TEST_F(Console, DownloadsAtOnceOnATerminalShowEachFilesOwnBytes) {
    StartServer(NginxOptions{.limitRate = 600000});
    if (IsSkipped()) return;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // b.bin first: it mostly starts first, and a.txt starts while it runs.
        Publish({{"b.bin", std::string(300000, static_cast<char>('b' + round))},
                 {"a.txt", "alpha" + std::to_string(round)}});
        prog_.WriteFile("Config/Update.ini", "");
        const RunResult recorded = RunOnTerminal();
        ASSERT_EQ(recorded.exitCode, 0) << recorded.stderrText << recorded.stdoutText;
        const std::string screen = recorded.stdoutText;
        EXPECT_NE(screen.find("] a.txt"), std::string::npos) << screen;
        EXPECT_NE(screen.find(" b.bin  100%"), std::string::npos) << screen;
        // a.txt's few bytes come at once: any share of it shown but 100% is b.bin's.
        for (size_t at = screen.find("a.txt  "); at != std::string::npos;
             at = screen.find("a.txt  ", at + 1)) {
            EXPECT_EQ(screen.compare(at, 11, "a.txt  100%"), 0) << screen;
        }
    }
}

// Four slow downloads at once on terminals of 80 and 40 columns: the live
// line is one line for all of them, their count and the sums of their bytes
// (the total only where it fits), never wider than the terminal; each file
// is still listed once, and the line leaves no row behind.
TEST_F(Console, DownloadsAtOnceAreOneLiveLineOfTheirSums) {
    // About a third of a second each, so that the line is redrawn while all run.
    StartServer(NginxOptions{.limitRate = 600000});
    if (IsSkipped()) return;
    struct Case {
        int columns;
        std::string seen;  // on some redraw while all four run
    };
    const Case cases[] = {{80, "] 4 downloads  "}, {40, "] 4 downloads  "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 1; i <= 4; ++i) {
            files.emplace_back("f" + std::to_string(i) + ".bin",
                               std::string(200000, static_cast<char>('a' + i + c.columns)));
        }
        Publish(files);
        prog_.WriteFile("Config/Update.ini", "");
        const RunResult recorded = RunOnTerminal("xterm", "stty cols " + std::to_string(c.columns));
        ASSERT_EQ(recorded.exitCode, 0) << recorded.stderrText << recorded.stdoutText;
        std::string screen = recorded.stdoutText;
        EXPECT_NE(screen.find(c.seen), std::string::npos) << screen;
        if (c.columns == 80) {
            EXPECT_NE(screen.find(" of 800.0 kB  "), std::string::npos) << screen;
        }
        // Never more downloads than run at once, never fewer than two.
        for (size_t at = screen.find(" downloads  "); at != std::string::npos;
             at = screen.find(" downloads  ", at + 1)) {
            const char running = screen[at - 1];
            EXPECT_TRUE(running >= '2' && running <= '4') << screen.substr(at - 10, 40);
        }
        for (const auto& file : files) {
            const std::string listed = "] " + file.first + "\r\n";
            const size_t at = screen.find(listed);
            EXPECT_NE(at, std::string::npos) << screen;
            EXPECT_EQ(screen.find(listed, at + 1), std::string::npos) << screen;
        }
        size_t rows = 0;
        for (size_t at = 0; (at = screen.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
        EXPECT_EQ(rows, 8u) << screen;  // two statuses, four files, the end, the summary
        for (size_t at; (at = screen.find("\x1b[K")) != std::string::npos;) screen.erase(at, 3);
        const size_t longest = LongestRow(screen);
        EXPECT_LE(longest, static_cast<size_t>(c.columns - 1)) << screen;
    }
}

// Seven changed files, one with a path of 90 characters, downloaded four at
// a time: piped, each has exactly one line as it is placed, the count runs
// 1/7 to 7/7, and the run ends with its summary; on an 80-column terminal the
// long name's line is cut to the width, keeping its end.
TEST_F(Console, SevenFilesAreEachListedOnceAndTheCountEndsAtSevenOfSeven) {
    StartServer();
    if (IsSkipped()) return;
    const std::string longName =
        "data/levels/" + std::string(67, 'x') + "/level2.dat";  // 90 characters
    ASSERT_EQ(longName.size(), 90u);
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= 6; ++i) files.emplace_back("f" + std::to_string(i) + ".txt", "new");
    files.emplace_back(longName, "level two");
    Publish(files);
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.first);
    std::sort(names.begin(), names.end());

    const RunResult piped = RunUpdater({"--unattended"});
    ASSERT_EQ(piped.exitCode, 0) << piped.stderrText;
    EXPECT_EQ(piped.stderrText, "");
    std::vector<std::string> lines;
    std::istringstream out(piped.stdoutText);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 11u) << piped.stdoutText;
    EXPECT_EQ(lines[0], "Checking for updates...");
    EXPECT_EQ(lines[1], "Downloading new and updated files...");
    std::vector<std::string> listed;
    for (int k = 1; k <= 7; ++k) {
        const std::string& line = lines[static_cast<size_t>(k) + 1];
        const std::string head = "  [" + std::to_string(k) + "/7] ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << piped.stdoutText;
        listed.push_back(line.substr(head.size()));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
    EXPECT_EQ(lines[9], "Vellacor has been successfully updated");
    EXPECT_EQ(lines[10].rfind("Placed 7 files (27 B) in ", 0), 0u) << lines[10];

    for (const auto& file : files) std::filesystem::remove(prog_.Path(file.first));
    prog_.WriteFile("Config/Update.ini", "");
    const RunResult terminal = RunOnTerminal("xterm", "stty cols 80");
    ASSERT_EQ(terminal.exitCode, 0) << terminal.stderrText << terminal.stdoutText;
    const std::string& screen = terminal.stdoutText;
    size_t rows = 0;
    for (size_t at = 0; (at = screen.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    EXPECT_EQ(rows, 11u) << screen;  // nothing listed twice, no row left by the live line
    // "  [k/7] " and "..." leave 68 of the 79 columns to the name's end.
    EXPECT_NE(screen.find("/7] ..." + longName.substr(longName.size() - 68) + "\r\n"),
              std::string::npos)
        << screen;
}

// A file missing in the middle of the release: the files placed before it
// are listed, the failure is one line on standard error naming the file and
// the URL, and no download the failure cut reads as a failure.
TEST_F(Console, AMissingFileInTheMiddleIsOneLineOnStandardError) {
    StartServer();
    if (IsSkipped()) return;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 40; ++i) files.emplace_back("f" + std::to_string(i) + ".txt", "new");
    Publish(files);
    ASSERT_TRUE(std::filesystem::remove(release_.Path("f20.txt")));
    const RunResult result = RunUpdater({"--unattended"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.stderrText, NotFoundLine("f20.txt"));
    EXPECT_EQ(result.stdoutText.find("f20.txt"), std::string::npos) << result.stdoutText;
    EXPECT_EQ(result.stdoutText.find("Placed "), std::string::npos) << result.stdoutText;
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Download error 22"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Download error 42"), 0);
}

}  // namespace
}  // namespace vltest
