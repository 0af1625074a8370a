#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "updater_fixture.h"

namespace vltest {
namespace {

using namespace std::chrono;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Apply : public UpdaterTest {
  protected:
    std::string State() const {
        return prog_.Exists("Config/Update.ini") ? ProgramFile("Config/Update.ini") : "";
    }
    std::string ManifestDigest() const { return Md5(release_.ReadFile("Update.txt")); }
    // The state a completed run leaves: the manifest's digest, clean, a time.
    void ExpectCompleted() {
        const std::string state = State();
        EXPECT_EQ(state.rfind("\xEF\xBB\xBF[Last]\r\nHash = " + ManifestDigest() +
                                  "\r\nDirty = false\r\nTime = ",
                              0),
                  0u)
            << state;
        EXPECT_TRUE(Contains(LogMessages(), "Updated completed"));
    }
    // Several downloads run at once: those beside a failing one end placed
    // whole, or not at all.
    void ExpectWholeOrAbsent(const std::string& path, const std::string& body) {
        if (prog_.Exists(path)) {
            EXPECT_EQ(ProgramFile(path), body) << path;
        }
        ExpectAnyStagedPartContinues(path, body);
    }
};

TEST_F(Apply, FreshInstallThenNothingToDoThenAChangedFile) {
    StartServer();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Vellacor.exe", "the application"},  {"data\\sub\\deep.dat", "two levels down"},
        {"My Folder\\My File.dat", "spaces"}, {"odd\\hash#and%percent.txt", "escaped nowhere"},
        {"empty\\.placeholder", ""},
    };
    Publish(files);
    RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("Vellacor.exe"), "the application");
    EXPECT_EQ(ProgramFile("data/sub/deep.dat"), "two levels down");
    EXPECT_EQ(ProgramFile("My Folder/My File.dat"), "spaces");
    EXPECT_EQ(ProgramFile("odd/hash#and%percent.txt"), "escaped nowhere");
    struct stat st {};
    EXPECT_EQ(stat(prog_.Path("empty").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(prog_.Exists("empty/.placeholder"));
    ASSERT_EQ(stat(prog_.Path("Vellacor.exe").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);  // a program, as on the platform it comes from
    ExpectCompleted();
    EXPECT_NE(server_.AccessLog().find("GET /My%20Folder/My%20File.dat"), std::string::npos);
    EXPECT_NE(server_.AccessLog().find("GET /odd/hash%23and%25percent.txt"), std::string::npos)
        << server_.AccessLog();
    // Four downloads at once: each file has its line once, as it is placed,
    // with the manifest lines dealt with by then; a summary ends the run.
    std::vector<std::string> lines;
    std::istringstream out(run.stdoutText);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u) << run.stdoutText;
    EXPECT_EQ(lines[0], "Checking for updates...");
    EXPECT_EQ(lines[1], "Downloading new and updated files...");
    EXPECT_EQ(lines[6], "Vellacor has been successfully updated");
    EXPECT_EQ(lines[7].rfind("Placed 4 files (", 0), 0u) << lines[7];
    std::vector<std::string> names;
    int lastCount = 0;
    for (size_t i = 2; i < 6; ++i) {
        const std::string& line = lines[i];
        ASSERT_EQ(line.rfind("  [", 0), 0u) << line;
        const size_t slash = line.find('/');
        const size_t close = line.find("] ");
        ASSERT_LT(slash, close) << line;
        const int count = std::stoi(line.substr(3, slash - 3));
        EXPECT_GT(count, lastCount) << line;
        EXPECT_LE(count, std::stoi(line.substr(slash + 1, close - slash - 1))) << line;
        lastCount = count;
        names.push_back(line.substr(close + 2));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"My Folder/My File.dat", "Vellacor.exe",
                                               "data/sub/deep.dat", "odd/hash#and%percent.txt"}))
        << run.stdoutText;

    run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 3) << run.stdoutText;
    EXPECT_TRUE(Contains(LogMessages(), "No updates found"));

    Publish({files[0], {"data\\sub\\deep.dat", "changed"}, files[2], files[3], files[4]});
    const std::string before = server_.AccessLog();
    run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText;
    EXPECT_EQ(ProgramFile("data/sub/deep.dat"), "changed");
    // Only the changed file travelled.
    const std::string requests = server_.AccessLog().substr(before.size());
    EXPECT_NE(requests.find("deep.dat"), std::string::npos);
    EXPECT_EQ(requests.find("Vellacor.exe"), std::string::npos);
    ExpectCompleted();
}

TEST_F(Apply, UnsafePathsAreSkippedAndNothingLandsOutsideTheFolder) {
    StartServer();
    release_.WriteFile("ok.txt", "fine");
    const std::string manifest =
        ManifestLine(Md5("x"), "..\\escaped.txt") + ManifestLine(Md5("x"), "C:\\escaped.txt") +
        ManifestLine(Md5("x"), "\\\\host\\share\\escaped.txt") +
        ManifestLine(Md5("x"), "a\\..\\..\\escaped.txt") + ManifestLine(Md5("x"), "/escaped.txt") +
        ManifestLine(Md5("fine"), "ok.txt");
    release_.WriteFile("Update.txt", manifest);
    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText;
    EXPECT_EQ(ProgramFile("ok.txt"), "fine");
    EXPECT_FALSE(root_.Exists("escaped.txt"));
    EXPECT_EQ(access((prog_.path() + "/../escaped.txt").c_str(), F_OK), -1);
    EXPECT_EQ(server_.AccessLog().find("escaped"), std::string::npos);
    ExpectCompleted();
}

TEST_F(Apply, ADownloadThatFailsLeavesTheStateDirtyAndTheNextRunRepairs) {
    StartServer();
    Publish({{"a.txt", "one"}, {"b.txt", "two"}, {"c.txt", "three"}, {"d.txt", "four"}},
            {{"c.txt", Md5("what the manifest promised")}});
    prog_.WriteFile("Config/Update.ini", "[Last]\r\nHash = old\r\nDirty = false\r\n");
    RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.stderrText.find("Can't download file"), std::string::npos);
    ExpectWholeOrAbsent("a.txt", "one");
    ExpectWholeOrAbsent("b.txt", "two");
    ExpectWholeOrAbsent("d.txt", "four");
    EXPECT_FALSE(prog_.Exists("c.txt") || prog_.Exists("c.txt.vltmp"));
    // Files changed: the state says so before the first of them did.
    EXPECT_EQ(State(), "\xEF\xBB\xBF[Last]\r\nHash = " + ManifestDigest() + "\r\nDirty = true\r\n");
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(Contains(log, "Downloaded c.txt does not have the digest listed in Update.txt"));

    Publish({{"a.txt", "one"}, {"b.txt", "two"}, {"c.txt", "three"}, {"d.txt", "four"}});
    run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText;
    EXPECT_EQ(ProgramFile("c.txt"), "three");
    EXPECT_EQ(ProgramFile("d.txt"), "four");
    ExpectCompleted();
}

TEST_F(Apply, AFileInUseIsNotReplacedAndFailsTheRun) {
    StartServer();
    Publish({{"1.dat", "1"}, {"2.dat", "2"}, {"3.dat", "3"}, {"4.dat", "4"}, {"5.dat", "5"}});
    prog_.WriteFile("3.dat", "running");
    SpawnedProcess user = Spawn(HolderOptions({"file", prog_.Path("3.dat")}));
    ASSERT_TRUE(WaitForOutput(user, "ready")) << user.Stderr();
    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 1);
    for (const char* other : {"1", "2", "4", "5"})
        ExpectWholeOrAbsent(other + std::string(".dat"), other);
    EXPECT_EQ(ProgramFile("3.dat"), "running");
    EXPECT_FALSE(prog_.Exists("3.dat.vltmp"));
    EXPECT_TRUE(Contains(LogMessages(), "Can't put 3.dat in place (in use, or a link)"));
    EXPECT_NE(State().find("Dirty = true"), std::string::npos);
}

// What cut and killed runs left: kept parts of files that the release no
// longer lists, parts beside files now current, a companion of the state
// that a kill during its rewrite left. A completed update removes them all,
// and a check that rewrites the state removes the companion; nothing else.
TEST_F(Apply, LeftoversOfEarlierRunsGo) {
    StartServer();
    Publish({{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
    const char* leftovers[] = {"gone.bin.vltmp",
                               "gone.bin.vltmp.tag",
                               "old/deep.dat.vltmp",
                               "a.txt.vltmp",
                               "a.txt.vltmp.tag",
                               "sub/b.txt.vltmp",
                               "Config/Update.ini.vltmp-Ab12Cd"};
    for (const char* path : leftovers) prog_.WriteFile(path, "left");
    const char* others[] = {"notes.vltmp.txt", "old/deep.dat", "Config/Update.ini.bak"};
    for (const char* path : others) prog_.WriteFile(path, "mine");
    prog_.WriteFile("Config/Update.ini", "[Last]\r\nHash = old\r\n");

    const RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    for (const char* path : leftovers) EXPECT_FALSE(prog_.Exists(path)) << path;
    for (const char* path : others) EXPECT_EQ(ProgramFile(path), "mine") << path;

    prog_.WriteFile("Config/Update.ini.vltmp-Zz99Yy", "left");
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 3);
    EXPECT_FALSE(prog_.Exists("Config/Update.ini.vltmp-Zz99Yy"));
}

TEST_F(Apply, SelfUpdateRestartsAndTheNewUpdaterFinishes) {
    StartServer();
    const std::string current = ProgramFile("Updater.exe");
    const std::string next = current + "trailing bytes make another version";
    Publish({{"Updater.exe", next}, {"Vellacor.exe", "app"}, {"lib\\core.dll", "core"}});
    const RunResult run = RunUpdater({"--unattended"}, seconds(120));
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("Updater.exe"), next);
    EXPECT_FALSE(prog_.Exists("Updater.exe.old"));
    EXPECT_FALSE(prog_.Exists("Updater.exe.new"));
    EXPECT_EQ(ProgramFile("Vellacor.exe"), "app");
    EXPECT_EQ(ProgramFile("lib/core.dll"), "core");
    EXPECT_NE(run.stdoutText.find("Downloading new version of updater..."), std::string::npos);
    EXPECT_NE(run.stdoutText.find("Vellacor has been successfully updated"), std::string::npos)
        << run.stdoutText;
    const std::string state = State();
    EXPECT_NE(state.find("Hash = " + ManifestDigest()), std::string::npos) << state;
    EXPECT_NE(state.find("Dirty = false"), std::string::npos);
}

// A stop request to the caller reaches the new updater, whose abort is the
// caller's answer: no abnormal end.
TEST_F(Apply, SigtermToTheCallerAbortsTheNewUpdaterAndAnswersForIt) {
    NginxOptions options;
    options.serverDirectives = "location = /big.bin { limit_rate 65536; }";
    StartServer(options);
    const std::string current = ProgramFile("Updater.exe");
    Publish({{"Updater.exe", current + "another version"}, {"big.bin", std::string(8 << 20, 'b')}});
    SpawnedProcess run = SpawnUpdater({"--unattended"});
    // Only the successor downloads big.bin, and only the caller gets the signal.
    ASSERT_TRUE(WaitForStaged("big.bin", seconds(30))) << run.Stdout() << run.Stderr();
    ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
    const std::optional<int> code = run.Wait(seconds(30));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(run.Stderr().find("User aborted"), std::string::npos) << run.Stderr();
    EXPECT_EQ(run.Stderr().find("abnormally"), std::string::npos) << run.Stderr();
    EXPECT_TRUE(Contains(LogMessages(), "Aborting update"));
    EXPECT_FALSE(prog_.Exists("big.bin"));
}

TEST_F(Apply, AnUpdaterThatDoesNotMatchItsDigestIsNeverRun) {
    StartServer();
    const std::string current = ProgramFile("Updater.exe");
    Publish({{"Updater.exe", current + "served"}, {"a.txt", "a"}},
            {{"Updater.exe", Md5(current + "promised")}});
    prog_.WriteFile("Updater.exe.old", "left over");
    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ProgramFile("Updater.exe"), current);
    EXPECT_FALSE(prog_.Exists("a.txt"));
    EXPECT_NE(run.stderrText.find("Can't download file"), std::string::npos);
    EXPECT_TRUE(Contains(LogMessages(),
                         "Downloaded Updater.exe does not have the digest listed in Update.txt"));
}

TEST_F(Apply, AbortDuringADownloadFailsItAbortBetweenDownloadsKeepsTheDirtyMark) {
    NginxOptions options;
    options.limitRate = 32 * 1024;
    StartServer(options);
    Publish({{"slow.bin", std::string(4 << 20, 's')}});
    const std::string state = "[Last]\r\nHash = old\r\nDirty = false\r\n";
    prog_.WriteFile("Config/Update.ini", state);
    SpawnedProcess run = SpawnUpdater({"--unattended"});
    ASSERT_TRUE(WaitForStaged("slow.bin")) << run.Stdout();
    std::this_thread::sleep_for(milliseconds(500));
    ASSERT_TRUE(run.Kill(SIGINT));
    std::optional<int> code = run.Wait(seconds(20));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    // The download Ctrl-C cut is no failure of its own: the abort is all that is said.
    EXPECT_FALSE(Contains(LogMessages(), "Download error 42"));
    EXPECT_TRUE(Contains(LogMessages(), "Aborting update"));
    EXPECT_EQ(run.Stderr(), "Updater.exe: User aborted\n");
    // The old file is untouched, and the state says an update was under way;
    // what arrived stays staged, with its validator, for the next run to continue.
    EXPECT_FALSE(prog_.Exists("slow.bin"));
    EXPECT_TRUE(prog_.Exists("slow.bin.vltmp.tag"));
    EXPECT_EQ(ProgramFile("slow.bin.vltmp"),
              std::string(ProgramFile("slow.bin.vltmp").size(), 's'));
    EXPECT_EQ(State(), "\xEF\xBB\xBF[Last]\r\nHash = " + ManifestDigest() + "\r\nDirty = true\r\n");
    EXPECT_EQ(run.Stderr().substr(run.Stderr().size() - 13), "User aborted\n");

    // The worker waits for a scan that digests a large file: an abort then
    // ends the run between downloads, and the new manifest stays dirty.
    server_.Stop();
    StartServer();
    prog_.WriteFile("huge.bin", "");
    ASSERT_EQ(truncate(prog_.Path("huge.bin").c_str(), 600L << 20), 0);
    Publish({{"first.txt", "first"}, {"huge.bin", "other"}, {"after.txt", "after"}});
    SpawnedProcess again = SpawnUpdater({"--unattended"});
    ASSERT_TRUE(WaitForOutput(again, "first.txt")) << again.Stdout();
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(again.Kill(SIGINT));
    code = again.Wait(seconds(60));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(ProgramFile("first.txt"), "first");
    EXPECT_FALSE(prog_.Exists("after.txt"));
    EXPECT_EQ(State(), "\xEF\xBB\xBF[Last]\r\nHash = " + ManifestDigest() + "\r\nDirty = true\r\n");
}

}  // namespace
}  // namespace vltest
