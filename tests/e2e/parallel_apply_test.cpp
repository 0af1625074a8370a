// The unattended run downloads several files at once, each worker on its own
// kept-alive connection, and still checks, stages and places every file one
// by one: a failure or an abort among many leaves each file whole, old or new.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "updater_fixture.h"

namespace vltest {
namespace {

using namespace std::chrono;
using Files = std::vector<std::pair<std::string, std::string>>;

// count files in ten folders, each body its own; `size` bytes each.
Files ManyFiles(int count, size_t size) {
    Files files;
    for (int i = 0; i < count; ++i) {
        std::string body = "file " + std::to_string(i) + " ";
        body.resize(size, static_cast<char>('a' + i % 26));
        files.emplace_back("d" + std::to_string(i % 10) + "\\f" + std::to_string(i) + ".bin", body);
    }
    return files;
}

std::string Local(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

class ParallelApply : public UpdaterTest {
  protected:
    std::string State() const { return ProgramFile("Config/Update.ini"); }
    // Each listed file is absent, its old content, or its new content whole,
    // any part of it staged only to be continued; nothing else staged is left.
    void ExpectEveryFileWhole(const Files& files, const std::string& old) {
        for (const auto& [path, body] : files) {
            const std::string local = Local(path);
            if (prog_.Exists(local)) {
                const std::string got = ProgramFile(local);
                EXPECT_TRUE(got == body || got == old)
                    << path << " holds " << got.size() << " bytes";
            }
            ExpectAnyStagedPartContinues(local, body);
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prog_.path())) {
            const std::string name = entry.path().string();
            if (name.ends_with(".vltmp") || name.ends_with(".vltmp.tag")) {
                const std::string target = name.substr(0, name.rfind(".vltmp"));
                bool listed = false;
                for (const auto& file : files) listed |= prog_.Path(Local(file.first)) == target;
                EXPECT_TRUE(listed) << name;
            }
        }
    }
    std::set<std::string> ConnectionsUsed() const {
        std::set<std::string> used;
        const std::string log = server_.AccessLog();
        for (size_t at = log.find(" conn="); at != std::string::npos;
             at = log.find(" conn=", at + 1)) {
            used.insert(log.substr(at + 6, log.find('\n', at) - at - 6));
        }
        return used;
    }
};

TEST_F(ParallelApply, ManyFilesComeOverAFewKeptAliveConnections) {
    StartServer(NginxOptions{.logConnection = true});
    if (IsSkipped()) return;
    const Files files = ManyFiles(300, 3000);
    Publish(files);
    for (size_t i = 0; i < files.size(); i += 3) {  // a third current, a third changed, a third new
        prog_.WriteFile(Local(files[i].first), files[i].second);
        prog_.WriteFile(Local(files[i + 1].first), "an older version");
    }
    const RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    for (const auto& [path, body] : files) EXPECT_EQ(ProgramFile(Local(path)), body) << path;
    EXPECT_NE(State().find("Dirty = false"), std::string::npos) << State();
    // The rollout file and the patch index (neither here), the manifest and
    // 200 files; one connection per worker at most, and one more for each
    // 404: the library drops the connection that it came over.
    const std::string requests = server_.AccessLog();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 203);
    const std::set<std::string> used = ConnectionsUsed();
    EXPECT_GE(used.size(), 1u);
    EXPECT_LE(used.size(), 6u) << server_.AccessLog();
}

TEST_F(ParallelApply, AFileFailingItsDigestAmongManyFailsTheRunWithNothingHalfPlaced) {
    StartServer();
    if (IsSkipped()) return;
    const Files files = ManyFiles(120, 20000);
    Publish(files, {{files[40].first, Md5("what the manifest promised")}});
    for (const auto& [path, body] : files) prog_.WriteFile(Local(path), "old");
    prog_.WriteFile("Config/Update.ini", "[Last]\r\nHash = old\r\nDirty = false\r\n");
    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stderrText.rfind("Updater.exe: Can't download file", 0), 0u) << run.stderrText;
    EXPECT_EQ(ProgramFile(Local(files[40].first)), "old");
    ExpectEveryFileWhole(files, "old");
    EXPECT_EQ(State(), "\xEF\xBB\xBF[Last]\r\nHash = " + Md5(release_.ReadFile("Update.txt")) +
                           "\r\nDirty = true\r\n");
    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Downloaded " + files[40].first +
                            " does not have the digest listed in Update.txt"),
              log.end());
}

TEST_F(ParallelApply, AnAbortStopsEveryDownloadAtOnce) {
    // Eight files of 1 MiB at 64 KiB/s per connection: four run at once for
    // many seconds.
    StartServer(NginxOptions{.limitRate = 64 * 1024});
    if (IsSkipped()) return;
    const Files files = ManyFiles(8, 1 << 20);
    Publish(files);
    for (const auto& [path, body] : files) prog_.WriteFile(Local(path), "old");
    SpawnedProcess run = SpawnUpdater({"--unattended"});
    ASSERT_TRUE(WaitForStaged("d3/f3.bin")) << run.Stdout();
    std::this_thread::sleep_for(milliseconds(700));
    const auto stopped = steady_clock::now();
    ASSERT_TRUE(run.Kill(SIGINT));
    const std::optional<int> code = run.Wait(seconds(20));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_LT(steady_clock::now() - stopped, seconds(5));
    ExpectEveryFileWhole(files, "old");
    EXPECT_NE(State().find("Dirty = true"), std::string::npos) << State();
    // The four transfers were cut, not waited for, and none of them reads
    // as a failure: the abort is all that is said.
    EXPECT_EQ(run.Stderr(), "Updater.exe: User aborted\n");
    EXPECT_NE(run.Stdout().find("Aborting update\n"), std::string::npos) << run.Stdout();
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Download error 42"), 0);
    int untouched = 0;
    for (const auto& [path, body] : files) untouched += ProgramFile(Local(path)) == "old";
    EXPECT_EQ(untouched, 8);
}

// Thirty unattended runs at once, each in an installation of its own, against
// a release that lacks one file of 400: every run names the cause, with the
// URL, and none logs the downloads it stopped itself as failures.
TEST_F(ParallelApply, EveryRunOfManyAtOnceNamesTheMissingFileAndNoDownloadItStopped) {
    StartServer();
    if (IsSkipped()) return;
    const Files files = ManyFiles(400, 300);
    Publish(files);
    const std::string missing = Local(files[200].first);
    ASSERT_TRUE(std::filesystem::remove(release_.Path(missing)));
    constexpr int kRuns = 30;
    std::vector<TempDir> folders;
    std::vector<SpawnedProcess> runs;
    for (int i = 0; i < kRuns; ++i) {
        const TempDir& folder = folders.emplace_back("vl-many");
        std::filesystem::copy(prog_.path(), folder.path(),
                              std::filesystem::copy_options::recursive);
        // Each run is the only updater of its user: its own named objects.
        const std::string runtime = root_.Path("run" + std::to_string(i));
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        RunOptions options = UpdaterOptions({"--unattended"});
        options.argv[0] = folder.Path("Updater.exe");
        options.workingDirectory = folder.path();
        options.env["XDG_RUNTIME_DIR"] = runtime;
        runs.push_back(Spawn(options));
    }
    const std::string cause = "the server answered HTTP 404 for " + server_.BaseUrl() + missing;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        const std::optional<int> code = runs[static_cast<size_t>(i)].Wait(seconds(120));
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1);
        const std::string err = runs[static_cast<size_t>(i)].Stderr();
        EXPECT_EQ(
            err.rfind("Updater.exe: Can't download file " + missing + ": transfer error 22", 0), 0u)
            << err;
        EXPECT_NE(err.find(cause), std::string::npos) << err;
        const std::vector<std::string> log =
            DecodeLogMessages(folders[static_cast<size_t>(i)].ReadFile("Updater.log"));
        EXPECT_EQ(std::count(log.begin(), log.end(), "Download error 22"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Download error 42"), 0);
    }
}

}  // namespace
}  // namespace vltest
