// Mirrors (MirrorN in Config/Server.ini), each a real nginx on its own
// folder: where the manifest comes from, where each file comes from when a
// server fails it, a server dropped for a wrong file, and what a run that
// every server fails leaves. The access logs show who was asked for what.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "updater_fixture.h"

namespace vltest {
namespace {

// Nothing listens there.
const std::string kDownUrl = "http://127.0.0.1:1/";

bool Logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// "<path> <status>" of every GET in an access log, sorted.
// Every request but the rollout file's, which each check asks of the
// manifest's server first and which these servers (laid out as before
// rollouts) answer with a 404 that changes nothing.
std::vector<std::string> Requests(const NginxServer& server) {
    std::vector<std::string> requests;
    const std::string log = server.AccessLog();
    const std::string get = "\"GET /";
    for (size_t at = 0; (at = log.find(get, at)) != std::string::npos;) {
        at += get.size();
        const size_t end = log.find(" HTTP/", at);
        const size_t status = log.find("\" ", end) + 2;
        std::string request = log.substr(at, end - at) + " " + log.substr(status, 3);
        if (request != "Update.d/rollout.txt 404") requests.push_back(std::move(request));
        at = status;
    }
    std::sort(requests.begin(), requests.end());
    return requests;
}

// The files of a folder with their bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path().string()] = ReadFileBytes(entry.path());
    }
    return files;
}

class Mirrors : public UpdaterTest {
  protected:
    void StartAll() {
        StartServer();
        if (IsSkipped() || HasFatalFailure()) return;
        StartServerOn(mirror1_, m1_.path());
        StartServerOn(mirror2_, m2_.path());
    }
    void PointAt(const std::string& url, const std::vector<std::string>& mirrors) {
        std::string ini = "[Server]\r\nUrl = " + url + "\r\n";
        for (size_t i = 0; i < mirrors.size(); ++i) {
            if (!mirrors[i].empty()) {
                ini += "Mirror" + std::to_string(i + 1) + " = " + mirrors[i] + "\r\n";
            }
        }
        prog_.WriteFile("Config/Server.ini", ini);
    }
    // The release as it is now, on a mirror's folder.
    void Mirror(const TempDir& to) const {
        std::filesystem::copy(release_.path(), to.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

    TempDir m1_{"vl-mirror1"};
    TempDir m2_{"vl-mirror2"};
    NginxServer mirror1_;
    NginxServer mirror2_;
};

// What the servers hold, where each file must come from, and what a failure
// leaves. The manifest lists b.txt first and c.txt after a large unchanged
// file, whose digest keeps the scan busy: c.txt is asked for only after
// b.txt is dealt with.
TEST_F(Mirrors, EachFileComesFromTheFirstServerThatServesIt) {
    struct Case {
        std::string name;
        bool primaryDown;
        // Per server (primary, mirror 1, mirror 2): files it lacks, and files
        // it holds in another release's version.
        std::vector<std::set<std::string>> missing;
        std::vector<std::set<std::string>> otherRelease;
        int exitCode;
        // Per server: every file request ("<path> <status>"), Update.txt aside;
        // the patch index (b.txt changes) is asked of the manifest's server alone.
        std::vector<std::vector<std::string>> requests;
        std::vector<std::string> logged;
        int manifestServer;
    };
    const std::vector<Case> cases = {
        {"primary down",
         true,
         {{}, {}, {}},
         {{}, {}, {}},
         0,
         {{}, {"Update.d/patches.txt 404", "a.txt 200", "b.txt 200", "c.txt 200"}, {}},
         {"Download error 7", "Update.txt from mirror 1", "Updated completed"},
         1},
        {"a file missing on the primary",
         false,
         {{"b.txt"}, {}, {}},
         {{}, {}, {}},
         0,
         {{"Update.d/patches.txt 404", "a.txt 200", "b.txt 404", "c.txt 200"}, {"b.txt 200"}, {}},
         {"b.txt: Download error 22 from the primary server; trying mirror 1", "Updated completed"},
         0},
        {"a wrong file drops its mirror",
         false,
         {{"b.txt", "c.txt"}, {}, {}},
         {{}, {"b.txt", "c.txt"}, {}},
         0,
         // Asked again past caches, then never again: c.txt skips mirror 1.
         {{"Update.d/patches.txt 404", "a.txt 200", "b.txt 404", "c.txt 404"},
          {"b.txt 200", "b.txt 200"},
          {"b.txt 200", "c.txt 200"}},
         {"b.txt: Download error 22 from the primary server; trying mirror 1",
          "b.txt does not have the listed digest; fetching it once more past any cache",
          "Mirror 1 served a wrong file; not used again in this run",
          "b.txt: the body from mirror 1 has another digest; trying mirror 2",
          "c.txt: Download error 22 from the primary server; trying mirror 2", "Updated completed"},
         0},
        {"every server fails a file",
         false,
         {{"b.txt"}, {"b.txt"}, {"b.txt"}},
         {{}, {}, {}},
         1,
         {{"Update.d/patches.txt 404", "b.txt 404"}, {"b.txt 404"}, {"b.txt 404"}},
         {"b.txt: Download error 22 from the primary server; trying mirror 1",
          "b.txt: Download error 22 from mirror 1; trying mirror 2", "Download error 22"},
         0},
    };
    const std::string big = PatternedBytes(48u << 20, 'q');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root_ = TempDir("vl-e2e");
        prog_ = TempDir("vl-prog");
        release_ = TempDir("vl-release");
        m1_ = TempDir("vl-mirror1");
        m2_ = TempDir("vl-mirror2");
        SetUp();
        StartAll();
        if (IsSkipped()) return;
        prog_.WriteFile("b.txt", "old bravo");
        prog_.WriteFile("big.bin", big);
        Publish({{"b.txt", "bravo"}, {"big.bin", big}, {"c.txt", "charlie"}, {"a.txt", "alpha"}});
        std::remove(release_.Path("big.bin").c_str());  // installed and current: never asked for
        Mirror(m1_);
        Mirror(m2_);
        const TempDir* folders[] = {&release_, &m1_, &m2_};
        for (size_t server = 0; server < 3; ++server) {
            for (const std::string& file : c.missing[server]) {
                std::filesystem::remove(folders[server]->Path(file));
            }
            for (const std::string& file : c.otherRelease[server]) {
                folders[server]->WriteFile(file, "the previous release of " + file);
            }
        }
        PointAt(c.primaryDown ? kDownUrl : server_.BaseUrl(),
                {mirror1_.BaseUrl(), mirror2_.BaseUrl()});
        std::map<std::string, std::string> served;
        for (const TempDir* folder : folders) served.merge(Contents(folder->path()));

        RunResult run = RunUpdater({"--check"});
        EXPECT_EQ(run.exitCode, 2) << run.stderrText;
        run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.stdoutText << run.stderrText;
        const std::vector<std::string> log = LogMessages();
        for (const std::string& line : c.logged) EXPECT_TRUE(Logged(log, line)) << line;
        int runs = 2;
        if (c.exitCode == 0) {
            EXPECT_EQ(ProgramFile("a.txt"), "alpha");
            EXPECT_EQ(ProgramFile("b.txt"), "bravo");
            EXPECT_EQ(ProgramFile("c.txt"), "charlie");
            run = RunUpdater({"--check"});
            EXPECT_EQ(run.exitCode, 3) << run.stderrText;
            ++runs;
        } else {
            EXPECT_NE(run.stderrText.find("Can't download file b.txt"), std::string::npos)
                << run.stderrText;
            EXPECT_EQ(ProgramFile("b.txt"), "old bravo");
            EXPECT_FALSE(prog_.Exists("b.txt.vltmp"));
            std::map<std::string, std::string> now;
            for (const TempDir* folder : folders) now.merge(Contents(folder->path()));
            EXPECT_EQ(served, now);
        }
        const NginxServer* servers[] = {&server_, &mirror1_, &mirror2_};
        for (size_t server = 0; server < 3; ++server) {
            std::vector<std::string> files;
            int manifests = 0;
            for (const std::string& request : Requests(*servers[server])) {
                if (request.rfind("Update.txt ", 0) == 0) {
                    ++manifests;
                } else {
                    files.push_back(request);
                }
            }
            EXPECT_EQ(files, c.requests[server]) << "server " << server;
            // The manifest comes from one server in every run.
            EXPECT_EQ(manifests, static_cast<int>(server) == c.manifestServer ? runs : 0)
                << "server " << server;
        }
        // Neither a mirror's line nor a URL of the servers' is ever in the log.
        for (const std::string& line : log) {
            EXPECT_EQ(line.find("http://"), std::string::npos) << line;
        }
    }
}

// Only a primary that cannot answer hands the manifest to a mirror: a 5xx
// does, a 404 or a body that is no manifest is the primary's answer.
TEST_F(Mirrors, OnlyAPrimaryThatCannotAnswerHandsTheManifestToAMirror) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        int exitCode;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"503", 503, "busy", 2, "Update.txt from mirror 1"},
        {"404", 404, "gone", 1, "Download error 22"},
        {"not a manifest", 200, "<html>a portal</html>", 1,
         "Update.txt from the server is not a manifest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NginxOptions primary;
        primary.locations = {NginxLocation::FixedStatus("/Update.txt", c.status, c.body)};
        StartServer(primary);
        if (IsSkipped()) return;
        StartServerOn(mirror1_, m1_.path());
        Publish({{"a.txt", "alpha"}});
        Mirror(m1_);
        PointAt(server_.BaseUrl(), {mirror1_.BaseUrl()});
        const RunResult run = RunUpdater({"--check"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.stderrText;
        EXPECT_TRUE(Logged(LogMessages(), c.logged)) << c.logged;
        EXPECT_EQ(Requests(mirror1_), c.exitCode == 2 ? std::vector<std::string>{"Update.txt 200"}
                                                      : std::vector<std::string>{});
    }
}

// A MirrorN that is no base URL is logged by its key alone and skipped; the
// list ends at the first missing number.
TEST_F(Mirrors, ARefusedMirrorIsSkippedAndTheListEndsAtTheFirstGap) {
    StartAll();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    Mirror(m1_);
    Mirror(m2_);
    prog_.WriteFile("Config/Server.ini",
                    "[Server]\r\nUrl = " + kDownUrl + "\r\nMirror1 = http://user:s3cret@" +
                        "127.0.0.1:1/no-slash\r\nMirror2 = " + mirror1_.BaseUrl() +
                        "\r\nMirror4 = " + mirror2_.BaseUrl() + "\r\n");
    const RunResult run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    const std::vector<std::string> log = LogMessages();
    EXPECT_TRUE(Logged(log,
                       "Refused Mirror1 in Config\\Server.ini: not an http or https URL ending in "
                       "/; skipped"));
    EXPECT_TRUE(Logged(log, "Update.txt from mirror 2"));
    for (const std::string& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(Requests(mirror1_), (std::vector<std::string>{"Update.txt 200", "a.txt 200"}));
    EXPECT_TRUE(Requests(mirror2_).empty());
}

// A primary that answers is the manifest's server even when a mirror holds
// another release: its files, its patch index (or the lack of one); the
// mirror is never asked while the primary serves every file.
TEST_F(Mirrors, APrimaryThatAnswersIsNeverMixedWithAMirrorsRelease) {
    StartAll();
    if (IsSkipped()) return;
    Publish({{"a.txt", "old alpha"}, {"b.txt", "bravo"}});
    PublishPatchIndex({});
    Mirror(m1_);
    std::filesystem::remove_all(release_.Path("Update.d"));
    Publish({{"a.txt", "new alpha"}, {"b.txt", "bravo"}});
    prog_.WriteFile("a.txt", "older alpha");
    PointAt(server_.BaseUrl(), {mirror1_.BaseUrl()});
    RunResult run = RunUpdater({"--check"});
    EXPECT_EQ(run.exitCode, 2) << run.stderrText;
    run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "new alpha");
    EXPECT_TRUE(
        Logged(LogMessages(), "No patch index (Download error 22); every file comes whole"));
    EXPECT_TRUE(Requests(mirror1_).empty());
    EXPECT_EQ(Requests(server_),
              (std::vector<std::string>{"Update.d/patches.txt 404", "Update.txt 200",
                                        "Update.txt 200", "a.txt 200", "b.txt 200"}));
}

// A download cut on the primary continues on a mirror only while the
// mirror's validator (nginx's ETag: the file's time and size) is the
// primary's; otherwise the mirror sends the file whole, in one answer.
TEST_F(Mirrors, ACutDownloadContinuesOnAMirrorOnlyWithTheSameValidator) {
    StartAll();
    if (IsSkipped()) return;
    char seed = '0';
    for (const bool sameValidator : {true, false}) {
        SCOPED_TRACE(sameValidator ? "same validator" : "another validator");
        const std::string big = PatternedBytes(2u << 20, seed++);
        Publish({{"big.bin", big}});
        Mirror(m1_);
        const auto stamp = std::filesystem::last_write_time(release_.Path("big.bin"));
        std::filesystem::last_write_time(m1_.Path("big.bin"),
                                         sameValidator ? stamp : stamp - std::chrono::hours(1));
        PointAt(server_.BaseUrl(), {mirror1_.BaseUrl()});
        RunOptions options = UpdaterOptions({"--unattended"});
        options.env["VL_TEST_KILL_AT"] = "receiving:big.bin";
        ASSERT_EQ(vltest::Run(options).exitCode, 128 + SIGKILL);
        const size_t kept = ProgramFile("big.bin.vltmp").size();
        ASSERT_TRUE(prog_.Exists("big.bin.vltmp.tag"));

        PointAt(kDownUrl, {mirror1_.BaseUrl()});
        const size_t mark = mirror1_.AccessLog().size();
        const RunResult run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
        EXPECT_TRUE(ProgramFile("big.bin") == big);
        EXPECT_FALSE(prog_.Exists("big.bin.vltmp") || prog_.Exists("big.bin.vltmp.tag"));
        const std::vector<std::string> answers =
            AnswersTo(mirror1_.AccessLog().substr(mark), "big.bin");
        EXPECT_EQ(answers, std::vector<std::string>{sameValidator
                                                        ? "206 " + std::to_string(big.size() - kept)
                                                        : "200 " + std::to_string(big.size())})
            << mirror1_.AccessLog();
    }
}

}  // namespace
}  // namespace vltest
