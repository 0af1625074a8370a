// Changed files made from the installed ones and a patch (frames of the
// reference encoder, `zstd --patch-from`), as nginx serves them: what is
// fetched, what a server without patches still gets, every bad patch or
// index falling back to the whole file in the same run, kills at every step,
// and the updater's own file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "updater_fixture.h"

namespace vltest {
namespace {

constexpr int kKilled = 128 + SIGKILL;

// Bytes no encoder can shorten: what a patch must carry as it is.
std::string Noise(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}

bool LogHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

class Patches : public UpdaterTest {
  protected:
    // The answers since the last MarkLog.
    std::vector<std::string> Answers(const std::string& path) const {
        return AnswersTo(server_.AccessLog().substr(logMark_), path);
    }
    void MarkLog() {
        logMark_ = server_.AccessLog().size();
        std::remove(prog_.Path("Updater.log").c_str());
    }
    void ExpectUpdated(const std::vector<std::pair<std::string, std::string>>& files) {
        const RunResult run = RunUpdater({"--unattended"});
        EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
        for (const auto& [path, bytes] : files) {
            EXPECT_TRUE(prog_.Exists(path) && ProgramFile(path) == bytes) << path;
        }
        // Nothing of the patches stays behind.
        EXPECT_FALSE(prog_.Exists("Update.d"));
        EXPECT_FALSE(prog_.Exists("a.bin.vltmp"));
    }

    const std::string old_ = Noise(1u << 20, 1);
    // Changed in the middle, grown at the end: the patch carries the new
    // bytes (above a few blocks) and little else.
    const std::string new_ =
        old_.substr(0, 300000) + Noise(100000, 2) + old_.substr(300000) + Noise(60000, 3);
    size_t logMark_ = 0;
};

// Two paths with one pair of contents share one patch; an unchanged file and
// a missing one (whole) beside them.
TEST_F(Patches, ChangedFilesArriveAsPatchesAndOnePatchServesEveryPathWithItsPair) {
    StartServer();
    if (IsSkipped()) return;
    prog_.WriteFile("a.bin", old_);
    prog_.WriteFile("sub/b.bin", old_);
    prog_.WriteFile("same.txt", "same");
    const std::vector<std::pair<std::string, std::string>> release = {
        {"a.bin", new_}, {"same.txt", "same"}, {"sub/b.bin", new_}, {"whole.bin", "new file"}};
    Publish(release);
    PublishPatchIndex({PublishPatch(old_, new_)});

    ExpectUpdated(release);
    const std::vector<std::string> patchAnswers =
        Answers("Update.d/patches/" + PatchName(old_, new_));
    ASSERT_EQ(patchAnswers.size(), 1u) << server_.AccessLog();
    const size_t sent = std::stoul(patchAnswers[0].substr(4));
    EXPECT_LT(sent, new_.size() / 5);
    EXPECT_EQ(Answers("Update.d/patches.txt").size(), 1u);
    EXPECT_TRUE(Answers("a.bin").empty() && Answers("sub/b.bin").empty()) << server_.AccessLog();
    EXPECT_EQ(Answers("whole.bin").size(), 1u);
    EXPECT_TRUE(LogHas(LogMessages(), "Patch index: 1 patches"));
}

// A server that knows nothing of patches: one 404 for the index, and the
// update as before.
TEST_F(Patches, AServerWithoutPatchesGetsOneRequestForTheIndexAndServesFilesWhole) {
    StartServer();
    if (IsSkipped()) return;
    prog_.WriteFile("a.bin", old_);
    Publish({{"a.bin", new_}, {"b.bin", "b"}});
    ExpectUpdated({{"a.bin", new_}, {"b.bin", "b"}});
    const std::vector<std::string> index = Answers("Update.d/patches.txt");
    ASSERT_EQ(index.size(), 1u) << server_.AccessLog();
    EXPECT_EQ(index[0].substr(0, 4), "404 ");
    EXPECT_EQ(Answers("a.bin").size(), 1u);
    EXPECT_TRUE(LogHas(LogMessages(), "No patch index (Download error"));
}

// Whatever is wrong with the patch or its index, the file still arrives, whole,
// in the same run, and the log says why once.
TEST_F(Patches, EveryBadPatchOrIndexFallsBackToTheWholeFile) {
    struct Case {
        const char* name;
        const char* logged;
    };
    const Case cases[] = {
        {"expands beyond the listed size", "makes a file longer than listed"},
        {"made for other contents", "is damaged, cut, or made for other contents"},
        {"cut short", "is damaged, cut, or made for other contents"},
        {"longer on the server than listed", "could not be fetched (Download error"},
        {"other bytes than the index vouches for", "does not have the digest the index lists"},
        {"missing on the server", "could not be fetched (Download error"},
        {"index with a junk line", "Patch index refused: line 4 is not a patch line"},
        {"index of another manifest", "Patch index refused: it belongs to another Update.txt"},
        {"index larger than its limit", "Patch index refused: Update.d/patches.txt is larger"},
        {"index of another format", "Patch index refused: its first line is not"},
    };
    StartServer();
    if (IsSkipped()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        prog_.WriteFile("a.bin", old_);
        std::remove(prog_.Path("Config/Update.ini").c_str());
        MarkLog();
        std::filesystem::remove_all(release_.Path("Update.d"));
        // Another content that the new file shares a part of: a patch made
        // from it refers to bytes that the installed file does not have.
        std::string another = old_;
        another.replace(500000, 1000, Noise(1000, 9));
        const std::string target = name == "made for other contents" ? another + "!" : new_;
        Publish({{"a.bin", target}});
        const std::string manifest = Md5(release_.ReadFile("Update.txt"));
        const std::string patch = "Update.d/patches/" + PatchName(old_, target);
        std::vector<std::string> lines;
        if (name == "made for other contents") {
            lines.push_back(PublishPatch(another, target));
            lines.back().replace(lines.back().find(Md5(another)), 32, Md5(old_));
            release_.WriteFile(patch,
                               release_.ReadFile("Update.d/patches/" + PatchName(another, target)));
        } else {
            lines.push_back(PublishPatch(old_, new_, name == "cut short" ? 1000 : 0));
        }
        std::string& line = lines.back();
        if (name == "expands beyond the listed size") {
            line.replace(33, std::to_string(new_.size()).size(), std::to_string(new_.size() - 1));
        } else if (name == "longer on the server than listed") {
            release_.WriteFile(patch, release_.ReadFile(patch) + "more");
        } else if (name == "other bytes than the index vouches for") {
            std::string bytes = release_.ReadFile(patch);
            bytes[bytes.size() / 2] ^= 1;
            release_.WriteFile(patch, bytes);
        } else if (name == "missing on the server") {
            std::remove(release_.Path(patch).c_str());
        } else if (name == "index with a junk line") {
            lines.push_back("not a patch line");
        }
        if (name == "index of another manifest") {
            PublishPatchIndex(lines, Md5("another manifest"));
        } else if (name == "index larger than its limit") {
            release_.WriteFile("Update.d/patches.txt", std::string(17u << 20, '#'));
        } else if (name == "index of another format") {
            release_.WriteFile("Update.d/patches.txt", "vellacor-patches 2\nmanifest " + manifest);
        } else {
            PublishPatchIndex(lines);
        }

        ExpectUpdated({{"a.bin", target}});
        EXPECT_TRUE(LogHas(LogMessages(), c.logged));
        EXPECT_EQ(Answers("a.bin").size(), 1u) << server_.AccessLog();
    }
}

// Killed anywhere on the way, the file is the old one or the new one, and the
// next run ends with the new one and nothing staged; a patch cut in transfer
// is continued, not fetched again.
TEST_F(Patches, KilledAtEveryStepOfAPatchTheFileIsWholeAndTheNextRunConverges) {
    StartServer();
    if (IsSkipped()) return;
    prog_.WriteFile("a.bin", old_);
    Publish({{"a.bin", new_}});
    PublishPatchIndex({PublishPatch(old_, new_)});
    const std::string staged = "Update.d\\patches\\" + PatchName(old_, new_);
    const std::string points[] = {"receiving:" + staged, "staged:" + staged, "placed:" + staged,
                                  "patched:a.bin",       "placed:a.bin",     "folders-synced"};
    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        prog_.WriteFile("a.bin", old_);
        std::remove(prog_.Path("Config/Update.ini").c_str());
        MarkLog();
        RunOptions options = UpdaterOptions({"--unattended"});
        options.env["VL_TEST_KILL_AT"] = point;
        EXPECT_EQ(vltest::Run(options).exitCode, kKilled);
        const std::string now = ProgramFile("a.bin");
        EXPECT_TRUE(now == old_ || now == new_);

        ExpectUpdated({{"a.bin", new_}});
        const std::vector<std::string> answers =
            Answers("Update.d/patches/" + PatchName(old_, new_));
        if (point.starts_with("receiving:")) {
            ASSERT_EQ(answers.size(), 2u) << server_.AccessLog();
            EXPECT_EQ(answers[1].substr(0, 4), "206 ");
        }
        EXPECT_TRUE(Answers("a.bin").empty()) << server_.AccessLog();
    }
}

// The updater's own file comes as a patch of the running one.
TEST_F(Patches, TheUpdatersOwnFileArrivesAsAPatch) {
    StartServer();
    if (IsSkipped()) return;
    const std::string current = ProgramFile("Updater.exe");
    const std::string next = current + "\n-- the next release --\n";
    Publish({{"Updater.exe", next}, {"a.bin", "new a"}});
    PublishPatchIndex({PublishPatch(current, next)});
    ExpectUpdated({{"Updater.exe", next}, {"a.bin", "new a"}});
    EXPECT_EQ(Answers("Update.d/patches/" + PatchName(current, next)).size(), 1u)
        << server_.AccessLog();
    EXPECT_TRUE(Answers("Updater.exe").empty()) << server_.AccessLog();
}

}  // namespace
}  // namespace vltest
