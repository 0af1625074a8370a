// The Windows updater on the console under Wine: Updater.com, which cmd picks
// before Updater.exe, waits and hands on the exit code and the arguments as
// given; redirected output is UTF-8; the usage names the keys that stop a run.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

// Wine gives paths in the case the Linux side wrote, or not: compared as
// Windows compares them.
std::string Lower(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

class ConsoleWine : public WineUpdaterTest {
  protected:
    void SetUp() override {
        const std::string companion = WindowsProgram("Updater.com");
        if (companion.empty()) GTEST_SKIP() << WineSkipReason("Updater.com");
        prog_.WriteFile("Updater.com", ReadFileBytes(companion));
    }
    // cmd in the program folder, as a user or a script types the line there.
    RunResult Cmd(const std::vector<std::string>& args) const {
        RunOptions options{.argv = {"cmd"},
                           .workingDirectory = prog_.path(),
                           .timeout = std::chrono::seconds(180)};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        return RunUnderWine(options);
    }
};

// "Updater" typed in cmd runs the companion, which waits for Updater.exe and
// ends with its code: the shell's exit code and %errorlevel% both see 0, 1,
// 3 and 4.
TEST_F(ConsoleWine, CmdSeesTheUpdatersExitCodes) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    if (IsSkipped()) return;
    Publish({{"Donn\u00e9es\\caf\u00e9.txt", "caf\u00e9"}});
    struct Case {
        const char* what;
        std::string state;  // Config\Update.ini before the run; "-": as left
        std::vector<std::string> args;
        int code;
    };
    const std::string backoff =
        "[Backoff]\r\nFailures = 1\r\nNotBefore = " + std::to_string(std::time(nullptr) + 3600) +
        "\r\n";
    const Case cases[] = {
        {"available", "", {"/c", "Updater --check"}, 2},
        {"updated", "", {"/c", "Updater --unattended"}, 0},
        {"nothing new", "-", {"/v:on", "/c", "Updater --unattended & exit !errorlevel!"}, 3},
        {"backing off", backoff, {"/v:on", "/c", "Updater --unattended & exit !errorlevel!"}, 4},
        {"a refused jitter", "", {"/c", "Updater --unattended --jitter=soon"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.state != "-") prog_.WriteFile("Config/Update.ini", c.state);
        const RunResult r = Cmd(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.stdoutText << r.stderrText << r.startError;
    }
    EXPECT_EQ(prog_.ReadFile("Donn\u00e9es/caf\u00e9.txt"), "caf\u00e9");
}

// Redirected, the listed names are UTF-8 whatever the console's code page;
// the usage names Ctrl-C and Ctrl-Break, not a signal Windows lacks.
TEST_F(ConsoleWine, RedirectedOutputIsUtf8AndTheUsageNamesTheKeys) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    if (IsSkipped()) return;
    Publish({{"Donn\u00e9es\\caf\u00e9.txt", "caf\u00e9"}});
    RunOptions through = UpdaterOptions({"--unattended"});
    through.argv[0] = prog_.Path("Updater.com");
    const RunResult r = RunUnderWine(through);
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_NE(r.stdoutText.find("  [1/1] Donn\u00e9es\\caf\u00e9.txt\r\n"), std::string::npos)
        << r.stdoutText;

    const RunResult help = Updater({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.stdoutText.find("Ctrl-C or Ctrl-Break aborts the update cleanly"),
              std::string::npos)
        << help.stdoutText;
    EXPECT_EQ(help.stdoutText.find("SIGTERM"), std::string::npos) << help.stdoutText;
}

// On a console (Wine's, on a pseudo-terminal that script(1) records) the
// name beyond ASCII arrives as written, not in the console's code page, and
// the live line is redrawn in place: Wine's console grants the
// virtual-terminal mode, so the line is cleared by erase-to-end.
TEST_F(ConsoleWine, AConsoleShowsTheNameAsWrittenAndRedrawsTheLine) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer(NginxOptions{.limitRate = 600000});
    if (IsSkipped()) return;
    Publish({{"Donn\u00e9es\\caf\u00e9.txt", std::string(300000, 'c')}});
    TempDir record("vl-wine-typescript");
    RunOptions options{
        .argv = {"script", "-qefc",
                 "'" + std::string(VL_SOURCE_DIR) + "/scripts/wine-run.sh' --prefix '" +
                     WindowsBuildDir() + "/wine-prefix' '" + prog_.Path("Updater.com") +
                     "' --unattended",
                 record.Path("typescript")},
        .workingDirectory = prog_.path(),
        .timeout = std::chrono::seconds(180)};
    // The terminal's character set, which Wine's console writes in.
    options.env["LANG"] = "C.UTF-8";
    options.env["TERM"] = "xterm";
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        options.unsetEnv.emplace_back(name);
    }
    const RunResult r = vltest::Run(options);
    ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    const std::string& screen = r.stdoutText;
    EXPECT_NE(screen.find("  [1/1] Donn\u00e9es\\caf\u00e9.txt  "), std::string::npos) << screen;
    EXPECT_NE(screen.find("\x1b[K"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Placed 1 file (300.0 kB) in "), std::string::npos) << screen;
    EXPECT_EQ(prog_.ReadFile("Donn\u00e9es/caf\u00e9.txt"), std::string(300000, 'c'));
}

// A release with a new Updater.com, run through the Updater.com it replaces:
// the running companion is moved aside, and the next run deletes it.
TEST_F(ConsoleWine, ARunningCompanionIsReplaced) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    if (IsSkipped()) return;
    // Bytes after the program's image leave it a working program.
    const std::string newer = prog_.ReadFile("Updater.com") + "newer";
    Publish({{"Updater.com", newer}, {"a.txt", "alpha"}});
    RunOptions through = UpdaterOptions({"--unattended"});
    through.argv[0] = prog_.Path("Updater.com");
    RunResult r = RunUnderWine(through);
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText << LogLines();
    EXPECT_EQ(prog_.ReadFile("a.txt"), "alpha");
    EXPECT_TRUE(prog_.ReadFile("Updater.com") == newer);
    EXPECT_TRUE(prog_.Exists("Updater.com.old"));
    r = RunUnderWine(through);
    EXPECT_EQ(r.exitCode, 3) << r.stdoutText << r.stderrText;
    EXPECT_FALSE(prog_.Exists("Updater.com.old"));
}

// The companion runs the Updater.exe beside itself, never one of the working
// directory or the search path, and hands on every argument as
// CommandLineToArgvW splits it: blanks, quotes, backslashes, letters beyond
// ASCII. Its exit code is the updater's, any number.
TEST_F(ConsoleWine, TheCompanionRunsTheUpdaterBesideItWithTheSameArguments) {
    const std::string echo = WindowsProgram("vl_argv_echo.exe");
    if (echo.empty()) GTEST_SKIP() << WineSkipReason("vl_argv_echo.exe");
    prog_.WriteFile("Updater.exe", ReadFileBytes(echo));
    TempDir elsewhere("vl-wine-elsewhere");
    elsewhere.WriteFile("Updater.exe", ReadFileBytes(echo));
    const std::vector<std::string> args = {
        "--unattended", "a b",       "say \"hi\"", "back\\slash\\",
        "tail\\\\ \"x", "caf\u00e9", "",           "--exit=42"};
    RunOptions options{.argv = {prog_.Path("Updater.com")},
                       .workingDirectory = elsewhere.path(),
                       .timeout = std::chrono::seconds(120)};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const RunResult r = RunUnderWine(options);
    EXPECT_EQ(r.exitCode, 42) << r.stdoutText << r.stderrText << r.startError;
    std::string expected;
    for (const std::string& arg : args) expected += "arg " + arg + "\r\n";
    // Z: is Wine's drive for the Linux root.
    std::string beside = "self Z:" + prog_.Path("Updater.exe");
    for (char& ch : beside) ch = ch == '/' ? '\\' : ch;
    EXPECT_EQ(Lower(r.stdoutText), Lower(beside + "\r\nparent Updater.com\r\n" + expected));

    // cmd, given "Updater" in the program folder, takes Updater.com before
    // Updater.exe, and its exit code is the updater's. A batch file holds the
    // line as typed: Wine would escape its quotes for a program's argv.
    prog_.WriteFile("typed.cmd", "@Updater --exit=4 \"a b\"\r\n");
    const RunResult typed = Cmd({"/c", "typed.cmd"});
    EXPECT_EQ(typed.exitCode, 4) << typed.stdoutText << typed.stderrText;
    EXPECT_NE(typed.stdoutText.find("\r\nparent Updater.com\r\narg --exit=4\r\narg a b\r\n"),
              std::string::npos)
        << typed.stdoutText;
}

}  // namespace
}  // namespace vltest
