// The real Updater.exe stopped dead (SIGKILL through VL_TEST_KILL_AT) at each
// step of an update and of a self-replacement, hostile servers, and a check
// that meets an update reading Update.txt.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "scripted_server.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

constexpr int kKilled = 128 + SIGKILL;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Fault : public UpdaterTest {
  protected:
    using Files = std::vector<std::pair<std::string, std::string>>;

    RunResult RunKilledAt(const std::string& point) {
        RunOptions options = UpdaterOptions({"--unattended"});
        options.env["VL_TEST_KILL_AT"] = point;
        return vltest::Run(options);
    }
    std::string State() const {
        return prog_.Exists("Config/Update.ini") ? ProgramFile("Config/Update.ini") : "";
    }
    bool StateSaysDone(const std::string& manifestDigest) const {
        const std::string state = State();
        return state.find("Hash = " + manifestDigest) != std::string::npos &&
               state.find("Dirty = false") != std::string::npos;
    }
    // Whatever the state says is done must be on the disk as released.
    void ExpectStateHonest(const Files& release) {
        if (!StateSaysDone(Md5(release_.ReadFile("Update.txt")))) return;
        for (const auto& [path, bytes] : release) {
            EXPECT_TRUE(prog_.Exists(path) && ProgramFile(path) == bytes) << path;
        }
    }
    // Updated, or found current (a kill before anything changed).
    void ExpectConverged(const Files& release) {
        const RunResult run = RunUpdater({"--unattended"});
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.stdoutText << run.stderrText;
        for (const auto& [path, bytes] : release) {
            EXPECT_TRUE(prog_.Exists(path) && ProgramFile(path) == bytes) << path;
        }
        EXPECT_TRUE(StateSaysDone(Md5(release_.ReadFile("Update.txt")))) << State();
    }
    void ExpectRunnableUpdater() {
        ASSERT_TRUE(prog_.Exists("Updater.exe"));
        EXPECT_EQ(RunUpdater({"--help"}).exitCode, 0);
    }
};

// Killed anywhere, the next run converges, even when the server has gone
// back to the release the folder held before: the state never hides a
// half-applied update.
TEST_F(Fault, KilledAtEveryStepOfAnUpdateTheNextRunConverges) {
    StartServer();
    const Files before = {{"a.bin", "old a"}};
    const Files after = {{"a.bin", "new a"}, {"b.bin", "new b"}};
    const char* points[] = {"staged:Update.txt", "placed:Update.txt", "dirty-saved",
                            "staged:a.bin",      "placed:a.bin",      "staged:b.bin",
                            "placed:b.bin",      "folders-synced",    "done-saved"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        prog_.WriteFile("a.bin", "old a");
        std::remove(prog_.Path("b.bin").c_str());
        Publish(before);
        const int applied = RunUpdater({"--unattended"}).exitCode;  // the old release
        ASSERT_TRUE(applied == 0 || applied == 3) << applied;

        Publish(after);
        EXPECT_EQ(RunKilledAt(point).exitCode, kKilled);
        ExpectStateHonest(after);
        EXPECT_FALSE(prog_.Exists("a.bin") && ProgramFile("a.bin").empty());
        ExpectRunnableUpdater();

        Publish(before);  // the server rolls back
        ExpectConverged(before);
        EXPECT_FALSE(prog_.Exists("a.bin.vltmp") || prog_.Exists("Update.txt.vltmp"));
    }
}

TEST_F(Fault, KilledAtEveryStepOfASelfReplacementTheUpdaterSurvives) {
    StartServer();
    const std::string current = ProgramFile("Updater.exe");
    const Files release = {{"Updater.exe", current + "\n-- the next release --\n"},
                           {"a.bin", "new a"}};
    const char* points[] = {"dirty-saved", "staged:Updater.exe.new", "placed:Updater.exe.new",
                            "swap-linked", "swapped"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        prog_.WriteFile("Updater.exe", current);
        std::remove(prog_.Path("Config/Update.ini").c_str());  // never updated before
        Publish(release);
        EXPECT_EQ(RunKilledAt(point).exitCode, kKilled);
        ExpectStateHonest(release);
        ExpectRunnableUpdater();
        ExpectConverged(release);
        EXPECT_FALSE(prog_.Exists("Updater.exe.new.vltmp"));
    }
}

// The caller of an unattended self-replacement waits for the new updater and
// answers for the whole update: a successor killed half-way is a failure in
// the caller's exit codes, never a number a scheduler does not know.
TEST_F(Fault, ASuccessorKilledHalfWayFailsTheCallerWaitingForIt) {
    StartServer();
    const std::string current = ProgramFile("Updater.exe");
    const Files release = {{"Updater.exe", current + "\n-- the next release --\n"},
                           {"Vellacor.exe", "app"}};
    Publish(release);
    // The predecessor replaces itself before any other file: only the successor gets here.
    const RunResult run = RunKilledAt("placed:Vellacor.exe");
    EXPECT_EQ(run.exitCode, 1) << run.stdoutText << run.stderrText;
    EXPECT_NE(run.stdoutText.find("Restarting the new updater..."), std::string::npos)
        << run.stdoutText;
    EXPECT_NE(run.stderrText.find("Updater.exe: the new updater ended abnormally (killed by "
                                  "signal 9); the update may be incomplete\n"),
              std::string::npos)
        << run.stderrText;
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(Contains(log, "The new updater ended abnormally (killed by signal 9)"));
    EXPECT_EQ(log.back(), "Updater closed");
    EXPECT_EQ(ProgramFile("Updater.exe"), release[0].second);
    ExpectStateHonest(release);
    ExpectConverged(release);
}

// A server that lists a new updater at every request gets one replacement:
// the copy it started refuses to replace itself again.
TEST_F(Fault, ANewUpdaterAtEveryRequestReplacesItOnce) {
    const std::string current = ProgramFile("Updater.exe");
    auto release = [current](int n) { return current + "\n-- release " + std::to_string(n); };
    ScriptedServer server;
    ScriptedAnswer updater;
    updater.body = release;
    ScriptedAnswer manifest;
    manifest.body = [release](int n) { return ManifestLine(Md5(release(n)), "Updater.exe"); };
    server.Answer("/Updater.exe", updater);
    server.Answer("/Update.txt", manifest);
    ASSERT_TRUE(server.Start());
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server.BaseUrl() + "\r\n");

    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 1) << run.stdoutText;
    EXPECT_NE(run.stderrText.find("Can't download file"), std::string::npos) << run.stderrText;
    EXPECT_EQ(server.Requests("/Updater.exe"), 1);
    EXPECT_EQ(server.Requests("/Update.txt"), 2);
    EXPECT_EQ(ProgramFile("Updater.exe"), release(1));
    ExpectRunnableUpdater();
}

// An update reading Update.txt holds it as a reader; a check meanwhile
// fails and leaves it as it was.
TEST_F(Fault, ACheckDoesNotReplaceTheManifestAnUpdateReads) {
    StartServer();
    Publish({{"a.bin", "new a"}});
    prog_.WriteFile("Update.txt", "what the update reads\n");
    RunOptions holder = HolderOptions({"file", prog_.Path("Update.txt")});
    SpawnedProcess held = Spawn(holder);
    ASSERT_TRUE(WaitForOutput(held, "ready"));
    const RunResult check = RunUpdater({"--check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(ProgramFile("Update.txt"), "what the update reads\n");
    EXPECT_FALSE(prog_.Exists("Update.txt.vltmp"));
    EXPECT_TRUE(Contains(LogMessages(),
                         "Can't put the new Update.txt in place: an update is "
                         "reading it, or it is a link"));
    held.Kill(SIGTERM);
    held.Wait(std::chrono::seconds(10));
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 2);
}

// Links inside the program folder lead nowhere: the listed file, its folder,
// the manifest and the log are never written through one.
TEST_F(Fault, NothingOutsideTheFolderIsWrittenThroughALink) {
    StartServer();
    Publish({{"a.bin", "new a"}, {"sub\\b.bin", "new b"}});
    struct Case {
        const char* link;      // in the program folder
        const char* pointsTo;  // in the outside folder
        int exitCode;
        const char* logLine;  // empty: none expected (the log itself is the link)
    };
    const Case cases[] = {
        {"a.bin", "a.bin", 1, "Refusing a.bin: a symbolic link, or no folder, on its path"},
        {"sub", "", 1, "Refusing sub\\b.bin: a symbolic link, or no folder, on its path"},
        {"Update.txt", "Update.txt", 1,
         "Can't put the new Update.txt in place: an update is reading it, or it is a link"},
        {"Updater.log", "Updater.log", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        TempDir outside("vl-outside");
        outside.WriteFile("a.bin", "outside a");
        outside.WriteFile("b.bin", "outside b");
        outside.WriteFile("Update.txt", "outside manifest");
        outside.WriteFile("Updater.log", "outside log");
        std::remove(prog_.Path("Config/Update.ini").c_str());
        std::remove(prog_.Path(c.link).c_str());
        ASSERT_EQ(symlink(outside.Path(c.pointsTo).c_str(), prog_.Path(c.link).c_str()), 0);
        const RunResult run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.stdoutText;
        if (*c.logLine != 0) {
            EXPECT_TRUE(Contains(LogMessages(), c.logLine)) << run.stdoutText;
        }
        EXPECT_EQ(outside.ReadFile("a.bin"), "outside a");
        EXPECT_EQ(outside.ReadFile("b.bin"), "outside b");
        EXPECT_EQ(outside.ReadFile("Update.txt"), "outside manifest");
        EXPECT_EQ(outside.ReadFile("Updater.log"), "outside log");
        EXPECT_EQ(std::remove(prog_.Path(c.link).c_str()), 0);
    }
}

// A failed download of the manifest keeps the old one.
TEST_F(Fault, AFailedManifestDownloadKeepsTheOldManifest) {
    ScriptedServer server;
    server.Answer("/Update.txt",
                  ScriptedAnswer::Fixed(std::string(4000, 'x'), ScriptedAnswer::Kind::CutMidBody));
    ASSERT_TRUE(server.Start());
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server.BaseUrl() + "\r\n");
    prog_.WriteFile("Update.txt", "the last manifest\n");
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 1);
    EXPECT_EQ(ProgramFile("Update.txt"), "the last manifest\n");
    EXPECT_FALSE(prog_.Exists("Update.txt.vltmp"));
}

}  // namespace
}  // namespace vltest
