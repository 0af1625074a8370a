// Channels and staged rollouts end to end: the publisher writes the server,
// nginx serves it, Updater-signed.exe follows it. Each refusal leaves the
// installation exactly where it was.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "signed_fixture.h"

namespace vltest {
namespace {

class Rollout : public Signed {
  protected:
    void SetUp() override {
        Signed::SetUp();
        if (IsSkipped()) return;
        a_.WriteFile("a.txt", "alpha");
        a_.WriteFile("b.txt", "bravo");
        b_.WriteFile("a.txt", "alpha two");
        b_.WriteFile("b.txt", "bravo");
        b_.WriteFile("c.txt", "charlie");
        PublishTo("channel", {release_.path(), "stable", a_.path()});
        Install();
    }

    void PublishTo(const std::string& command, std::vector<std::string> args) const {
        std::vector<std::string> argv = {command, "--key", kKeyDir + "/release.key"};
        if (command == "rollout") argv.insert(argv.begin() + 1, args[0]), args.erase(args.begin());
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult run = Publisher(argv);
        ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    }

    // The installation brought to release A, stable.
    void Install() {
        const RunResult run = RunUpdater({"--unattended"});
        ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
        ASSERT_EQ(ProgramFile("a.txt"), "alpha");
        stateOnA_ = ProgramFile("Config/Update.ini");
    }

    std::string Digest(const std::string& file) const { return Md5(release_.ReadFile(file)); }

    // Signs a file of the server with the real minisign and this comment.
    void SignAs(const std::string& file, const std::string& comment) const {
        const RunResult result = Tool({VL_MINISIGN, "-S", "-s", kKeyDir + "/release.key", "-m",
                                       release_.Path(file), "-t", comment});
        ASSERT_TRUE(result.ok()) << result.stderrText;
    }

    // A rollout file of this text, signed at `at`.
    void ServeRollout(const std::string& text, long long at) const {
        release_.WriteFile("Update.d/rollout.txt", text);
        SignAs("Update.d/rollout.txt",
               "timestamp:" + std::to_string(at) + "\tfile:rollout.txt\thashed");
    }

    std::string Text(const std::string& candidate, const std::string& state,
                     const std::string& percent, const std::string& channel = "stable") const {
        return "vellacor-rollout 1\nchannel " + channel + "\ncandidate " + candidate + "\nstate " +
               state + "\npercent " + percent + "\n";
    }

    // The candidate B as `rollout start` places it, at 0 %: nobody joins.
    std::string StartB() const {
        PublishTo("rollout", {"start", release_.path(), b_.path(), "0"});
        std::string candidate;
        for (const auto& entry :
             std::filesystem::directory_iterator(release_.Path("Update.d/releases"))) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 36) candidate = name.substr(0, 32);
        }
        return candidate;
    }

    bool Logged(const std::string& text) const { return Contains(LogMessages(), text); }

    // Config/Update.ini but the time of the last run, which every run sets.
    std::string StateButTime() const {
        const std::string state = ProgramFile("Config/Update.ini");
        std::string kept;
        for (size_t start = 0; start < state.size();) {
            size_t end = state.find('\n', start);
            end = end == std::string::npos ? state.size() : end + 1;
            if (state.compare(start, 7, "Time = ") != 0) kept += state.substr(start, end - start);
            start = end;
        }
        return kept;
    }

    TempDir a_{"vl-release-a"};
    TempDir b_{"vl-release-b"};
    std::string stateOnA_;
};

TEST_F(Rollout, AChannelIsFollowedAndLeftForTheStableRelease) {
    if (IsSkipped()) return;
    PublishTo("channel", {release_.path(), "beta", b_.path()});
    prog_.WriteFile("Config/Server.ini",
                    "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\nChannel = beta\r\n");
    RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_NE(run.stdoutText.find("Following the beta channel"), std::string::npos)
        << run.stdoutText;
    EXPECT_TRUE(Logged("Channel beta"));
    EXPECT_EQ(ProgramFile("a.txt"), "alpha two");
    EXPECT_EQ(ProgramFile("c.txt"), "charlie");
    // The beta release's files came by content: the path tree is stable's.
    EXPECT_TRUE(Fetched("Update.d/objects/" + Md5("charlie").substr(0, 2) + "/" + Md5("charlie")));
    EXPECT_FALSE(Fetched("c.txt"));

    // The stable manifest served as the channel's is refused as another
    // channel's, though validly signed and newer.
    release_.WriteFile("Update.d/channels/beta/Update.txt", release_.ReadFile("Update.txt"));
    release_.WriteFile("Update.d/channels/beta/Update.txt.minisig",
                       release_.ReadFile("Update.txt.minisig"));
    run = RunUpdater({"--check"});
    EXPECT_EQ(run.exitCode, 1) << run.stderrText;
    EXPECT_TRUE(
        Logged("Release signature refused: Update.d/channels/beta/Update.txt was signed "
               "for another channel than beta"));
    EXPECT_EQ(ProgramFile("a.txt"), "alpha two");

    // Leaving the channel: the stable release again, though signed before
    // the beta one that this installation accepted.
    prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n");
    run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");
    EXPECT_EQ(ProgramFile("b.txt"), "bravo");
    EXPECT_EQ(run.stdoutText.find("channel"), std::string::npos) << run.stdoutText;
}

// Each bad rollout or candidate is refused with its line, and the
// installation stays on release A as it was.
TEST_F(Rollout, WhatIsRefusedLeavesTheInstallationAsItWas) {
    if (IsSkipped()) return;
    const std::string b = StartB();
    ASSERT_EQ(b.size(), 32u);
    const std::string unknown = "0123456789abcdef0123456789abcdef";
    const long long now = static_cast<long long>(time(nullptr));
    struct Case {
        std::string name;
        std::string rollout;  // served at the started one's time less `earlier`; empty: as started
        long long earlier;
        std::string serverIni;         // extra lines
        std::string candidateComment;  // re-signs B's candidate; empty: as it is
        int exitCode;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"unknown candidate", Text(unknown, "active", "100"), 0, "", "", 3,
         "The rollout's release Update.d/releases/" + unknown +
             ".txt cannot be had; following the channel's release"},
        {"percentage above 100", Text(b, "active", "101"), 0, "", "", 3,
         "Rollout file refused: Update.d/rollout.txt: line 5 is no percentage from 0 to 100"},
        {"replayed older rollout file", Text(b, "active", "100"), 100000, "", "", 3,
         "Release signature refused: Update.d/rollout.txt was signed at "},
        {"rollout file of another channel", Text(b, "active", "100", "beta"), 0, "", "", 3,
         "Rollout file refused: Update.d/rollout.txt: it is for channel beta"},
        {"channel name with path characters", "", 0, "Channel = ../beta\r\n", "", 1,
         "Refused the channel in Config\\Server.ini: \"../beta\" is not 1 to 32 of a-z, 0-9 and "
         "-"},
        {"candidate signed for another channel", Text(b, "active", "100"), 0, "",
         "timestamp:" + std::to_string(now) + "\tfile:" + b + ".txt\tchannel:beta\tcandidate", 3,
         "Release signature refused: Update.d/releases/" + b +
             ".txt was signed for another channel than stable"},
        {"channel's manifest passed off as a candidate", Text(b, "active", "100"), 0, "",
         "timestamp:" + std::to_string(now) + "\tfile:Update.txt\tchannel:stable", 3,
         "Release signature refused: Update.d/releases/" + b +
             ".txt was not signed as a rollout's candidate"},
    };
    const std::string rolloutAsStarted = release_.ReadFile("Update.d/rollout.txt");
    const std::string signatureAsStarted = release_.ReadFile("Update.d/rollout.txt.minisig");
    const std::string candidateSignature =
        release_.ReadFile("Update.d/releases/" + b + ".txt.minisig");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prog_.WriteFile("Config/Update.ini", stateOnA_);
        prog_.WriteFile("Config/Server.ini", "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n");
        release_.WriteFile("Update.d/rollout.txt", rolloutAsStarted);
        release_.WriteFile("Update.d/rollout.txt.minisig", signatureAsStarted);
        release_.WriteFile("Update.d/releases/" + b + ".txt.minisig", candidateSignature);
        // The newest rollout file this installation saw: B at 0 %.
        RunResult run = RunUpdater({"--check"});
        ASSERT_EQ(run.exitCode, 3) << run.stderrText;
        const std::string state = StateButTime();
        const size_t at = state.find("RolloutTime = ");
        ASSERT_NE(at, std::string::npos) << state;
        const long long started = std::stoll(state.substr(at + 14));
        if (!c.rollout.empty()) ServeRollout(c.rollout, started - c.earlier);
        if (!c.candidateComment.empty())
            SignAs("Update.d/releases/" + b + ".txt", c.candidateComment);
        prog_.WriteFile("Config/Server.ini",
                        "[Server]\r\nUrl = " + server_.BaseUrl() + "\r\n" + c.serverIni);
        std::filesystem::remove(prog_.Path("Updater.log"));
        run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.stdoutText << run.stderrText;
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
        EXPECT_EQ(ProgramFile("a.txt"), "alpha");
        EXPECT_FALSE(prog_.Exists("c.txt"));
        EXPECT_EQ(StateButTime(), state);
        EXPECT_FALSE(prog_.Exists("Update.d"));
    }
}

// An adopter keeps its candidate through a halt and a refused rollout file;
// a promotion then costs it no file.
TEST_F(Rollout, AnAdopterKeepsItsReleaseUntilThePublisherMovesIt) {
    if (IsSkipped()) return;
    const std::string b = StartB();
    PublishTo("rollout", {"raise", release_.path(), "100"});
    RunResult run = RunUpdater({"--unattended"});
    ASSERT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_TRUE(Logged("Rollout of release " + b.substr(0, 8) +
                       " (active, 100 %): this installation takes part"));
    EXPECT_EQ(ProgramFile("a.txt"), "alpha two");
    EXPECT_EQ(ProgramFile("c.txt"), "charlie");
    // An old updater's path tree is still release A.
    EXPECT_EQ(release_.ReadFile("a.txt"), "alpha");

    PublishTo("rollout", {"halt", release_.path()});
    // Settled, so that its validator is kept.
    const struct timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimes(release_.Path("Update.d/rollout.txt").c_str(), hourAgo), 0);
    for (int i = 0; i < 2; ++i) {
        run = RunUpdater({"--check"});
        EXPECT_EQ(run.exitCode, 3) << run.stderrText;
        EXPECT_TRUE(Logged("Rollout of release " + b.substr(0, 8) +
                           " (halted, 100 %): this installation keeps it"));
    }
    // The second check found the rollout file unchanged: a 304, and no
    // signature fetched for it.
    const std::vector<std::string> answers = AnswersTo(server_.AccessLog(), "Update.d/rollout.txt");
    ASSERT_GE(answers.size(), 2u);
    EXPECT_EQ(answers.back().substr(0, 3), "304");
    const auto whole = std::count_if(answers.begin(), answers.end(),
                                     [](const std::string& a) { return a.rfind("200", 0) == 0; });
    EXPECT_EQ(AnswersTo(server_.AccessLog(), "Update.d/rollout.txt.minisig").size(),
              static_cast<size_t>(whole));

    // A rollout file that is not the publisher's moves nobody back.
    const std::string rollout = release_.ReadFile("Update.d/rollout.txt");
    release_.WriteFile("Update.d/rollout.txt", Text(b, "closed", "100"));
    run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 3) << run.stderrText;
    EXPECT_TRUE(
        Logged("Release signature refused: Update.d/rollout.txt does not match "
               "Update.d/rollout.txt.minisig"));
    EXPECT_EQ(ProgramFile("a.txt"), "alpha two");
    release_.WriteFile("Update.d/rollout.txt", rollout);

    PublishTo("rollout", {"promote", release_.path()});
    EXPECT_EQ(release_.ReadFile("a.txt"), "alpha two");
    const size_t before = server_.AccessLog().size();
    run = RunUpdater({"--unattended"});
    EXPECT_EQ(run.exitCode, 3) << run.stderrText;
    EXPECT_TRUE(Logged("No updates found"));
    const std::string after = server_.AccessLog().substr(before);
    EXPECT_EQ(after.find("GET /Update.d/objects/"), std::string::npos) << after;
    const std::string state = ProgramFile("Config/Update.ini");
    EXPECT_EQ(state.find("Candidate = "), std::string::npos) << state;
}

}  // namespace
}  // namespace vltest
