// Channels and staged rollouts on a server folder: what each command writes,
// how it is signed (checked with the updater's own minisign code against the
// key's public half), what is refused with nothing written, and that a dry
// run names exactly the files a real run then writes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "engine/minisign.h"
#include "engine/rollout_file.h"
#include "platform/md5.h"
#include "publish_tool.h"
#include "runtime/base64.h"
#include "temp_dir.h"

namespace vltest {
namespace {

namespace fs = std::filesystem;

std::string Md5(const std::string& bytes) {
    platform::Md5Hash hash;
    std::uint8_t value[16];
    EXPECT_EQ(hash.Begin(), platform::Md5Result::Ok);
    EXPECT_EQ(hash.Update(bytes.data(), bytes.size()), platform::Md5Result::Ok);
    EXPECT_EQ(hash.Finish(value), platform::Md5Result::Ok);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : value) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A minisign key made without a password, as `minisign -G -W` writes it.
struct Key {
    std::string file;
    vl::MinisignPublicKey publicKey;
    std::array<unsigned char, 64> secret{};
};

Key MakeKey(const TempDir& dir) {
    EXPECT_GE(sodium_init(), 0);
    Key key;
    crypto_sign_keypair(key.publicKey.key.data(), key.secret.data());
    randombytes_buf(key.publicKey.keyId.data(), key.publicKey.keyId.size());
    std::string body(key.publicKey.keyId.begin(), key.publicKey.keyId.end());
    body.append(key.secret.begin(), key.secret.end());
    unsigned char checksum[32];
    const std::string summed = "Ed" + body;
    crypto_generichash(checksum, sizeof checksum,
                       reinterpret_cast<const unsigned char*>(summed.data()), summed.size(),
                       nullptr, 0);
    const std::string blob = std::string("Ed\0\0B2", 6) + std::string(48, '\0') + body +
                             std::string(checksum, checksum + sizeof checksum);
    key.file = dir.Path("release.key");
    dir.WriteFile("release.key", "untrusted comment: test key\n" + vl::EncodeBase64(blob) + "\n");
    return key;
}

// A signature with a trusted comment of our choosing, as another run of the
// publisher (or minisign -t) may have left.
std::string SignatureWith(const Key& key, const std::string& bytes, const std::string& comment) {
    const std::array<unsigned char, 64> digest = vl::PrehashForSignature(bytes);
    unsigned char signature[64];
    crypto_sign_detached(signature, nullptr, digest.data(), digest.size(), key.secret.data());
    const std::string sig(signature, signature + sizeof signature);
    const std::string blob =
        "ED" + std::string(key.publicKey.keyId.begin(), key.publicKey.keyId.end()) + sig;
    const std::string signedComment = sig + comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(signedComment.data()),
                         signedComment.size(), key.secret.data());
    return "untrusted comment: made by the test\n" + vl::EncodeBase64(blob) +
           "\ntrusted comment: " + comment + "\n" + vl::EncodeBase64(global, sizeof global) + "\n";
}

// Every file with its bytes and every folder, below the folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& path : TreeOf(folder)) {
        files[path] = path.back() == '/' ? "" : ReadFileBytes(folder + "/" + path);
    }
    return files;
}

std::vector<std::string> WouldWrite(const std::string& out) {
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("would write ", 0) == 0) paths.push_back(line.substr(12));
    }
    return paths;
}

class PublishRollout : public ::testing::Test {
  protected:
    PublishRollout() : keys_("vl-keys"), server_("vl-server"), key_(MakeKey(keys_)) {
        // Release A, then release B: one file changed, one new, one the same.
        a_.WriteFile("a.txt", "alpha");
        a_.WriteFile("sub/b.txt", "beta");
        fs::create_directory(a_.Path("empty"));
        b_.WriteFile("a.txt", "alpha 2");
        b_.WriteFile("c.txt", "gamma");
        b_.WriteFile("sub/b.txt", "beta");
    }

    RunResult Tool(std::vector<std::string> args) {
        args.insert(args.begin() + (args[0] == "channel" ? 1 : 2), {"--key", key_.file});
        return RunPublishTool(args);
    }

    // The manifest the plain publish writes for a copy of the release folder.
    static std::string ManifestOf(const TempDir& release) {
        TempDir copy("vl-copy");
        fs::copy(release.path(), copy.path(), fs::copy_options::recursive);
        const RunResult run = RunPublishTool({copy.path()});
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        return copy.ReadFile("Update.txt");
    }

    // The trusted comment of the file's valid signature by the key, with its
    // signing time checked to lie between `since` and now.
    std::string SignedComment(const std::string& relative, std::int64_t since) {
        std::string comment;
        EXPECT_EQ(vl::CheckMinisignSignature(server_.ReadFile(relative + ".minisig"),
                                             server_.ReadFile(relative), key_.publicKey, &comment),
                  vl::SignatureCheck::Valid)
            << relative;
        std::int64_t at = 0;
        EXPECT_TRUE(vl::SignedTimeOf(comment, &at)) << comment;
        EXPECT_GE(at, since) << relative;
        EXPECT_LE(at, Now()) << relative;
        return comment;
    }

    vl::Rollout RolloutAt(const std::string& relative) {
        vl::Rollout rollout;
        std::string why;
        EXPECT_TRUE(vl::ParseRollout(server_.ReadFile(relative), &rollout, &why)) << why;
        return rollout;
    }

    std::vector<std::string> Start(const std::string& channel, const std::string& percent,
                                   std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"rollout", "start"};
        if (channel != vl::kStableChannel) args.insert(args.end(), {"--channel", channel});
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {server_.path(), b_.path(), percent});
        return args;
    }

    std::vector<std::string> Rollout(const std::string& verb, const std::string& channel,
                                     std::vector<std::string> rest = {}) {
        std::vector<std::string> args = {"rollout", verb};
        if (channel != vl::kStableChannel) args.insert(args.end(), {"--channel", channel});
        args.push_back(server_.path());
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    void Ok(const std::vector<std::string>& args) {
        const RunResult run = Tool(args);
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    }

    TempDir keys_;
    TempDir server_;
    TempDir a_{"vl-release-a"};
    TempDir b_{"vl-release-b"};
    Key key_;
};

const char* const kChannels[] = {"stable", "beta"};

TEST_F(PublishRollout, ChannelWritesObjectsThenTheSignedManifest) {
    const std::string manifest = ManifestOf(a_);
    for (const std::string channel : kChannels) {
        SCOPED_TRACE(channel);
        TempDir server("vl-server");
        std::swap(server_, server);
        const std::int64_t before = Now();
        const RunResult run = Tool({"channel", server_.path(), channel, a_.path()});
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;

        const std::string path = vl::ChannelManifestPath(channel);
        EXPECT_EQ(server_.ReadFile(path), manifest);
        const std::string comment = SignedComment(path, before);
        EXPECT_EQ(vl::ChannelOf(comment), channel);
        EXPECT_FALSE(vl::IsCandidateSignature(comment));
        EXPECT_NE(comment.find("\tfile:Update.txt\t"), std::string::npos) << comment;
        for (const std::string content : {"alpha", "beta"}) {
            EXPECT_EQ(server_.ReadFile(vl::ObjectPath(Md5(content))), content);
        }
        // Only the stable channel has the path tree that old updaters read.
        const bool stable = channel == vl::kStableChannel;
        EXPECT_EQ(server_.Exists("a.txt"), stable);
        EXPECT_EQ(server_.Exists("Update.txt"), stable);
        if (stable) {
            EXPECT_EQ(server_.ReadFile("sub/b.txt"), "beta");
            EXPECT_TRUE(fs::is_directory(server_.Path("empty")));
        }
        EXPECT_NE(run.stdoutText.find("Channel " + channel + ": "), std::string::npos);
        EXPECT_NE(run.stdoutText.find(Md5(manifest).substr(0, 8)), std::string::npos)
            << run.stdoutText;
        std::swap(server_, server);
    }
}

TEST_F(PublishRollout, StartWritesTheCandidateThenTheRollout) {
    const std::string manifestA = ManifestOf(a_);
    const std::string manifestB = ManifestOf(b_);
    for (const std::string channel : kChannels) {
        SCOPED_TRACE(channel);
        TempDir server("vl-server");
        std::swap(server_, server);
        Ok({"channel", server_.path(), channel, a_.path()});
        const std::int64_t before = Now();
        const RunResult run =
            Tool(Start(channel, "12.5", {"--step", "+1h", "50", "--step", "2000000000", "75"}));
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;

        const vl::Rollout rollout = RolloutAt(vl::RolloutPath(channel));
        EXPECT_EQ(rollout.channel, channel);
        EXPECT_EQ(rollout.candidate, Md5(manifestB));
        EXPECT_EQ(rollout.state, vl::RolloutState::Active);
        EXPECT_EQ(rollout.share, 1250);
        ASSERT_EQ(rollout.steps.size(), 2u);
        EXPECT_GE(rollout.steps[0].at, before + 3600);
        EXPECT_LE(rollout.steps[0].at, Now() + 3600);
        EXPECT_EQ(rollout.steps[0].share, 5000);
        EXPECT_EQ(rollout.steps[1].at, 2000000000);
        EXPECT_EQ(rollout.steps[1].share, 7500);
        const std::string rolloutComment = SignedComment(vl::RolloutPath(channel), before);
        EXPECT_NE(rolloutComment.find("\tfile:rollout.txt\t"), std::string::npos);
        EXPECT_FALSE(vl::IsCandidateSignature(rolloutComment));

        const std::string candidate = vl::CandidatePath(rollout.candidate);
        EXPECT_EQ(server_.ReadFile(candidate), manifestB);
        const std::string comment = SignedComment(candidate, before);
        EXPECT_EQ(vl::ChannelOf(comment), channel);
        EXPECT_TRUE(vl::IsCandidateSignature(comment));
        EXPECT_NE(comment.find("\tfile:" + rollout.candidate + ".txt\t"), std::string::npos);
        for (const std::string content : {"alpha 2", "gamma"}) {
            EXPECT_EQ(server_.ReadFile(vl::ObjectPath(Md5(content))), content);
        }
        // Nobody outside the rollout sees anything of B yet.
        EXPECT_EQ(server_.ReadFile(vl::ChannelManifestPath(channel)), manifestA);
        if (channel == vl::kStableChannel) {
            EXPECT_EQ(server_.ReadFile("a.txt"), "alpha");
        }
        EXPECT_FALSE(server_.Exists("c.txt"));
        for (const std::string& said : {std::string("12.5 %"), rollout.candidate.substr(0, 8),
                                        Md5(manifestA).substr(0, 8), std::string("Update.txt")}) {
            EXPECT_NE(run.stdoutText.find(said), std::string::npos) << said << run.stdoutText;
        }
        std::swap(server_, server);
    }
}

TEST_F(PublishRollout, PromoteMakesTheCandidatesBytesTheChannelsManifest) {
    const std::string manifestB = ManifestOf(b_);
    for (const std::string channel : kChannels) {
        SCOPED_TRACE(channel);
        TempDir server("vl-server");
        std::swap(server_, server);
        Ok({"channel", server_.path(), channel, a_.path()});
        Ok(Start(channel, "5"));
        // Promoting takes the files from the server, not from the release.
        TempDir gone("vl-gone");
        std::swap(b_, gone);
        const std::int64_t before = Now();
        const RunResult run = Tool(Rollout("promote", channel));
        std::swap(b_, gone);
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;

        const std::string path = vl::ChannelManifestPath(channel);
        EXPECT_EQ(server_.ReadFile(path), manifestB);
        const std::string comment = SignedComment(path, before);
        EXPECT_EQ(vl::ChannelOf(comment), channel);
        EXPECT_FALSE(vl::IsCandidateSignature(comment));
        const vl::Rollout rollout = RolloutAt(vl::RolloutPath(channel));
        EXPECT_EQ(rollout.state, vl::RolloutState::Closed);
        EXPECT_EQ(rollout.candidate, Md5(manifestB));
        SignedComment(vl::RolloutPath(channel), before);
        if (channel == vl::kStableChannel) {
            EXPECT_EQ(server_.ReadFile("a.txt"), "alpha 2");
            EXPECT_EQ(server_.ReadFile("c.txt"), "gamma");
            EXPECT_EQ(server_.ReadFile("sub/b.txt"), "beta");
        } else {
            EXPECT_FALSE(server_.Exists("Update.txt"));
            EXPECT_FALSE(server_.Exists("c.txt"));
        }
        EXPECT_NE(run.stdoutText.find(Md5(manifestB).substr(0, 8)), std::string::npos);
        std::swap(server_, server);
    }
}

// A new release to the channel closes its rollout, halted or not: that is
// how adopters of a halted candidate are moved on.
TEST_F(PublishRollout, ChannelReleaseClosesTheRollout) {
    Ok({"channel", server_.path(), "beta", a_.path()});
    Ok(Start("beta", "20"));
    Ok(Rollout("halt", "beta"));
    const vl::Rollout halted = RolloutAt(vl::RolloutPath("beta"));
    TempDir c("vl-release-c");
    c.WriteFile("a.txt", "alpha 3");
    const std::int64_t before = Now();
    const RunResult run = Tool({"channel", server_.path(), "beta", c.path()});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    vl::Rollout closed = RolloutAt(vl::RolloutPath("beta"));
    EXPECT_EQ(closed.state, vl::RolloutState::Closed);
    closed.state = halted.state;
    EXPECT_EQ(vl::RolloutText(closed), vl::RolloutText(halted));
    SignedComment(vl::RolloutPath("beta"), before);
    EXPECT_EQ(server_.ReadFile(vl::ChannelManifestPath("beta")), ManifestOf(c));
    EXPECT_NE(run.stdoutText.find("closed"), std::string::npos) << run.stdoutText;
}

// One server through a rollout's life: every refusal leaves it exactly as
// it was, and every accepted step is signed no earlier than the one before.
TEST_F(PublishRollout, StatesMoveOnlyAsAllowed) {
    Ok({"channel", server_.path(), "stable", a_.path()});
    TempDir other("vl-release-d");
    other.WriteFile("d.txt", "delta");
    struct Step {
        std::vector<std::string> args;
        bool accepted;
        vl::RolloutState state;  // afterwards
        int share;
        std::size_t steps;
    };
    using S = vl::RolloutState;
    const Step steps[] = {
        {Start("stable", "10", {"--step", "+2h", "20", "--step", "+3h", "60"}), true, S::Active,
         1000, 2},
        {Start("stable", "10"), false, S::Active, 1000, 2},
        // The later step to 20 would take back what the raise gives.
        {Rollout("raise", "stable", {"30"}), true, S::Active, 3000, 1},
        {Rollout("pause", "stable"), true, S::Paused, 3000, 1},
        {Rollout("pause", "stable"), false, S::Paused, 3000, 1},
        {Start("stable", "10"), false, S::Paused, 3000, 1},
        {Rollout("raise", "stable", {"40"}), true, S::Active, 4000, 1},
        {Rollout("halt", "stable"), true, S::Halted, 4000, 1},
        {Rollout("raise", "stable", {"50"}), false, S::Halted, 4000, 1},
        {Rollout("pause", "stable"), false, S::Halted, 4000, 1},
        {Rollout("halt", "stable"), false, S::Halted, 4000, 1},
        // A halt is final for its candidate; another release may start.
        {Start("stable", "10"), false, S::Halted, 4000, 1},
        {{"rollout", "start", server_.path(), other.path(), "1"}, true, S::Active, 100, 0},
        // A halt leaves time to look; a sound candidate is promoted still.
        {Rollout("halt", "stable"), true, S::Halted, 100, 0},
        {Rollout("promote", "stable"), true, S::Closed, 100, 0},
        {Rollout("promote", "stable"), false, S::Closed, 100, 0},
        {Rollout("raise", "stable", {"50"}), false, S::Closed, 100, 0},
    };
    std::int64_t signedAt = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args[1] + " " + step.args[step.args.size() - 1]);
        const auto before = Snapshot(server_.path());
        const RunResult run = Tool(step.args);
        if (!step.accepted) {
            EXPECT_EQ(run.exitCode, 1) << run.stderrText;
            EXPECT_NE(run.stderrText.find("nothing written"), std::string::npos) << run.stderrText;
            EXPECT_EQ(Snapshot(server_.path()), before);
        } else {
            ASSERT_EQ(run.exitCode, 0) << run.stderrText;
            const std::string comment = SignedComment("Update.d/rollout.txt", signedAt);
            EXPECT_TRUE(vl::SignedTimeOf(comment, &signedAt));
        }
        const vl::Rollout rollout = RolloutAt("Update.d/rollout.txt");
        EXPECT_EQ(rollout.state, step.state);
        EXPECT_EQ(vl::ShareAt(rollout, Now()), step.share);
        EXPECT_EQ(rollout.steps.size(), step.steps);
    }
}

struct Refusal {
    const char* what;
    // Run on the fixture before the refused command; the server holds
    // release A as stable and beta and a stable rollout of B.
    std::function<void(const TempDir& server, const Key& key)> prepare;
    std::vector<std::string> args;  // "SERVER", "A" and "B" stand for the folders
    int exitCode;
    std::string said;
};

std::string Rewritten(const TempDir& server, const std::string& relative, const std::string& from,
                      const std::string& to) {
    std::string text = server.ReadFile(relative);
    text.replace(text.find(from), from.size(), to);
    return text;
}

const Refusal kRefusals[] = {
    {"a channel name with a capital",
     nullptr,
     {"channel", "SERVER", "Beta", "A"},
     1,
     "\"Beta\" is no channel name"},
    {"a channel name starting with -",
     nullptr,
     {"rollout", "raise", "--channel", "-x", "SERVER", "5"},
     1,
     "is no channel name"},
    {"over 100 %", nullptr, {"rollout", "raise", "SERVER", "100.01"}, 1, "is no percentage"},
    {"three decimals", nullptr, {"rollout", "raise", "SERVER", "1.125"}, 1, "is no percentage"},
    {"a step's percentage",
     nullptr,
     {"rollout", "start", "--channel", "beta", "--step", "+1h", "101", "SERVER", "B", "5"},
     1,
     "is no percentage"},
    {"a step's time",
     nullptr,
     {"rollout", "start", "--channel", "beta", "--step", "+1w", "50", "SERVER", "B", "5"},
     1,
     "is no time"},
    {"no rollout to raise",
     nullptr,
     {"rollout", "raise", "--channel", "beta", "SERVER", "5"},
     1,
     "has no rollout"},
    {"no rollout to promote",
     nullptr,
     {"rollout", "promote", "--channel", "beta", "SERVER"},
     1,
     "has no rollout"},
    {"a rollout file that is none",
     [](const TempDir& s, const Key&) { s.WriteFile("Update.d/rollout.txt", "<html>\n"); },
     {"rollout", "pause", "SERVER"},
     1,
     "is no rollout file of the channel stable"},
    {"another channel's rollout file",
     [](const TempDir& s, const Key&) {
         s.WriteFile("Update.d/rollout.txt",
                     Rewritten(s, "Update.d/rollout.txt", "channel stable", "channel beta"));
     },
     {"channel", "SERVER", "stable", "A"},
     1,
     "is no rollout file of the channel stable"},
    {"a candidate's file missing from the objects",
     [](const TempDir& s, const Key&) { fs::remove(s.Path(vl::ObjectPath(Md5("gamma")))); },
     {"rollout", "promote", "SERVER"},
     1,
     "\"c.txt\": is not in Update.d/objects"},
    {"a candidate's file damaged in the objects",
     [](const TempDir& s, const Key&) { s.WriteFile(vl::ObjectPath(Md5("gamma")), "gamma!"); },
     {"rollout", "promote", "SERVER"},
     1,
     "\"c.txt\": is not in Update.d/objects"},
    {"a candidate whose bytes are not its name's",
     [](const TempDir& s, const Key&) {
         for (const std::string& path : TreeOf(s.Path("Update.d/releases"))) {
             if (path.size() == 36) s.WriteFile("Update.d/releases/" + path, "\n");
         }
     },
     {"rollout", "promote", "SERVER"},
     1,
     "does not have the digest of its name"},
    {"a later rollout signature",
     [](const TempDir& s, const Key& k) {
         s.WriteFile("Update.d/rollout.txt.minisig",
                     SignatureWith(k, s.ReadFile("Update.d/rollout.txt"),
                                   "timestamp:4102444800\tfile:rollout.txt\thashed"));
     },
     {"rollout", "raise", "SERVER", "50"},
     1,
     "this key signed Update.d/rollout.txt.minisig"},
    {"a later manifest signature",
     [](const TempDir& s, const Key& k) {
         const std::string path = vl::ChannelManifestPath("beta");
         s.WriteFile(path + ".minisig",
                     SignatureWith(k, s.ReadFile(path),
                                   "timestamp:4102444800\tfile:Update.txt\tchannel:beta\thashed"));
     },
     {"channel", "SERVER", "beta", "B"},
     1,
     "this key signed Update.d/channels/beta/Update.txt"},
    {"no key", nullptr, {"rollout", "pause", "SERVER"}, 2, "wrong command line"},
    {"an unknown option",
     nullptr,
     {"rollout", "pause", "--now", "SERVER"},
     2,
     "wrong command line"},
    {"an unknown verb", nullptr, {"rollout", "resume", "SERVER"}, 2, "wrong command line"},
    {"no percentage", nullptr, {"rollout", "raise", "SERVER"}, 2, "wrong command line"},
    {"a step on a raise",
     nullptr,
     {"rollout", "raise", "--step", "+1h", "5", "SERVER", "4"},
     2,
     "wrong command line"},
    {"--channel on channel",
     nullptr,
     {"channel", "--channel", "beta", "SERVER", "beta", "A"},
     2,
     "wrong command line"},
};

TEST_F(PublishRollout, RefusalsWriteNothing) {
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.what);
        TempDir server("vl-server");
        std::swap(server_, server);
        Ok({"channel", server_.path(), "stable", a_.path()});
        Ok({"channel", server_.path(), "beta", a_.path()});
        Ok(Start("stable", "5"));
        if (refusal.prepare) refusal.prepare(server_, key_);
        const auto before = Snapshot(server_.path());
        std::vector<std::string> args;
        for (const std::string& arg : refusal.args) {
            args.push_back(arg == "SERVER" ? server_.path()
                           : arg == "A"    ? a_.path()
                           : arg == "B"    ? b_.path()
                                           : arg);
        }
        if (std::string(refusal.what) != "no key") {
            args.insert(args.begin() + (args[0] == "channel" ? 1 : 2), {"--key", key_.file});
        }
        const RunResult run = RunPublishTool(args);
        EXPECT_EQ(run.exitCode, refusal.exitCode) << run.stderrText;
        EXPECT_NE(run.stderrText.find(refusal.said), std::string::npos) << run.stderrText;
        EXPECT_EQ(Snapshot(server_.path()), before);
        std::swap(server_, server);
    }
}

// What a dry run names is, in order, what the same command then writes:
// every changed or new file, and nothing else.
TEST_F(PublishRollout, DryRunNamesWhatARealRunWrites) {
    const std::string candidate = Md5(ManifestOf(b_));
    const std::string objectA2 = vl::ObjectPath(Md5("alpha 2"));
    const std::string objectC = vl::ObjectPath(Md5("gamma"));
    const std::string releases = "Update.d/releases/" + candidate + ".txt";
    struct Dry {
        std::vector<std::string> args;
        std::vector<std::string> written;
    };
    const Dry commands[] = {
        {{"channel", server_.path(), "beta", a_.path()},
         {"Update.d/channels/beta/Update.txt.minisig", "Update.d/channels/beta/Update.txt"}},
        {Start("stable", "5"),
         {objectA2, objectC, releases, releases + ".minisig", "Update.d/rollout.txt.minisig",
          "Update.d/rollout.txt"}},
        {Rollout("raise", "stable", {"7"}),
         {"Update.d/rollout.txt.minisig", "Update.d/rollout.txt"}},
        {Rollout("promote", "stable"),
         {"a.txt", "c.txt", "sub/b.txt", "Update.txt.minisig", "Update.txt",
          "Update.d/rollout.txt.minisig", "Update.d/rollout.txt"}},
        {{"channel", server_.path(), "stable", a_.path()},
         {"a.txt", "sub/b.txt", "Update.txt.minisig", "Update.txt"}},
    };
    Ok({"channel", server_.path(), "stable", a_.path()});
    for (const Dry& command : commands) {
        SCOPED_TRACE(command.args[0] + " " + command.args[1]);
        const auto before = Snapshot(server_.path());
        std::vector<std::string> args = command.args;
        args.insert(args.end() - 1, "--dry-run");
        const RunResult dry = Tool(args);
        ASSERT_EQ(dry.exitCode, 0) << dry.stderrText;
        EXPECT_EQ(Snapshot(server_.path()), before);
        EXPECT_EQ(WouldWrite(dry.stdoutText), command.written);

        Ok(command.args);
        const auto after = Snapshot(server_.path());
        std::vector<std::string> changed;
        for (const auto& [path, bytes] : after) {
            const auto was = before.find(path);
            if (path.back() != '/' && (was == before.end() || was->second != bytes)) {
                changed.push_back(path);
            }
        }
        std::vector<std::string> named = command.written;
        std::sort(named.begin(), named.end());
        // The path tree's copies of unchanged files are written all the same.
        for (const std::string& path : named) {
            if (std::find(changed.begin(), changed.end(), path) == changed.end()) {
                EXPECT_TRUE(path == "sub/b.txt" || path == "a.txt") << path;
            }
        }
        for (const std::string& path : changed) {
            EXPECT_NE(std::find(named.begin(), named.end(), path), named.end()) << path;
        }
    }
}

}  // namespace
}  // namespace vltest
