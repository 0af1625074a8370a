// Signed releases end to end: the real minisign signs, Updater-signed.exe
// (built with the matching public key) fetches from nginx and verifies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>

#include "signed_fixture.h"

namespace vltest {
namespace {

// Both forms minisign writes are accepted; the signing time is stored beside
// the existing keys, and the same signature is accepted again on the next run.
TEST_F(Signed, AcceptsBothFormsAndRemembersTheSigningTime) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        unlink(prog_.Path("a.txt").c_str());
        const std::string before = kBom +
                                   "[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\n"
                                   "Dirty = false\r\nTime = 1\r\n";
        prog_.WriteFile("Config/Update.ini", before);
        const long long stamp = legacy ? 1700000200 : 1700000100;
        std::vector<std::string> extra = Stamped(stamp);
        if (legacy) extra.push_back("-l");
        Sign(extra);

        // A check that finds an update stores only the new key, appended.
        RunResult result = RunUpdater({"--check"});
        EXPECT_EQ(result.exitCode, 2) << result.stderrText;
        const std::string remembered = "SignedTime = " + std::to_string(stamp) + "\r\n";
        EXPECT_EQ(ProgramFile("Config/Update.ini"), before + remembered);
        EXPECT_TRUE(Contains(LogMessages(),
                             "Release signature accepted: signed at " + std::to_string(stamp)));

        result = RunUpdater({"--unattended"});
        EXPECT_EQ(result.exitCode, 0) << result.stdoutText << result.stderrText;
        EXPECT_EQ(ProgramFile("a.txt"), "alpha");
        EXPECT_NE(ProgramFile("Config/Update.ini").find(remembered), std::string::npos);
        result = RunUpdater({"--check"});
        EXPECT_EQ(result.exitCode, 3) << result.stderrText;
        EXPECT_FALSE(prog_.Exists("Update.txt.minisig.vltmp"));
    }
}

// Every way a signature can fail: the run fails like an unreachable server,
// says why in the log, and neither the state nor the folder changes.
TEST_F(Signed, RefusesWhatTheKeyDidNotSignOrSignedEarlier) {
    TempDir otherKey("vl-otherkey");
    ASSERT_TRUE(Tool({VL_MINISIGN, "-G", "-W", "-p", otherKey.Path("other.pub"), "-s",
                      otherKey.Path("other.key")})
                    .ok());
    const std::string manifest = release_.ReadFile("Update.txt");
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string logged;
    };
    const Case cases[] = {
        {"manifest changed after signing",
         [&] {
             Sign(Stamped(3000));
             release_.WriteFile("Update.txt", manifest + ManifestLine(Md5("x"), "b.txt"));
         },
         "Update.txt does not match Update.txt.minisig"},
        {"trusted comment changed",
         [&] {
             Sign(Stamped(3000));
             std::string sig = release_.ReadFile("Update.txt.minisig");
             sig.replace(sig.find("timestamp:3000"), 14, "timestamp:3001");
             release_.WriteFile("Update.txt.minisig", sig);
         },
         "Update.txt does not match Update.txt.minisig"},
        {"another key", [&] { Sign(Stamped(3000), otherKey.Path("other.key")); },
         "Update.txt.minisig was made with another key"},
        {"missing", [&] { unlink(release_.Path("Update.txt.minisig").c_str()); },
         "Update.txt.minisig is missing (Download error 22)"},
        {"truncated",
         [&] {
             Sign(Stamped(3000));
             const std::string sig = release_.ReadFile("Update.txt.minisig");
             release_.WriteFile("Update.txt.minisig", sig.substr(0, sig.size() / 2));
         },
         "Update.txt.minisig is unreadable"},
        {"older than the newest accepted", [&] { Sign(Stamped(1000)); },
         "Update.txt was signed at 1000, before the newest accepted release (2000)"},
        {"no signing time",
         [&] {
             Sign({"-t", "release 7"});
         },
         "the trusted comment carries no timestamp"},
    };
    const std::string state = kBom +
                              "[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\n"
                              "Dirty = false\r\nTime = 1\r\nSignedTime = 2000\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release_.WriteFile("Update.txt", manifest);
        c.prepare();
        prog_.WriteFile("Config/Update.ini", state);
        for (const char* mode : {"--check", "--unattended"}) {
            SCOPED_TRACE(mode);
            const RunResult result = RunUpdater({mode});
            EXPECT_EQ(result.exitCode, 1) << result.stdoutText << result.stderrText;
            EXPECT_TRUE(Contains(LogMessages(), "Release signature refused: " + c.logged));
            if (std::string(mode) == "--unattended") {
                EXPECT_NE(result.stderrText.find("Can't connect to server"), std::string::npos);
            }
            EXPECT_EQ(ProgramFile("Config/Update.ini"), state);
            EXPECT_FALSE(prog_.Exists("a.txt"));
            EXPECT_FALSE(prog_.Exists("Update.txt.minisig.vltmp"));
        }
    }
    EXPECT_FALSE(Fetched("a.txt"));
    EXPECT_TRUE(Fetched("Update.txt.minisig"));
}

// vellacor-publish signs in minisign's own format: minisign verifies it,
// the tool's --verify checks it, and the updater installs the release.
TEST_F(Signed, PublisherSignatureVerifiesWithMinisignAndTheUpdater) {
    const std::string key = kKeyDir + "/release.key";
    const std::string publicKey = SecondLine(kKeyDir + "/release.pub");
    ASSERT_EQ(Publisher({release_.path()}).exitCode, 0);
    const RunResult signing = Publisher({"--sign", key, release_.path()});
    ASSERT_EQ(signing.exitCode, 0) << signing.stderrText;
    const RunResult minisign =
        Tool({VL_MINISIGN, "-Vm", release_.Path("Update.txt"), "-P", publicKey});
    EXPECT_TRUE(minisign.ok()) << minisign.stdoutText << minisign.stderrText;
    EXPECT_NE(minisign.stdoutText.find("file:Update.txt\thashed"), std::string::npos);
    EXPECT_EQ(Publisher({"--verify", "-P", publicKey, release_.path()}).exitCode, 0);

    const RunResult update = RunUpdater({"--unattended"});
    EXPECT_EQ(update.exitCode, 0) << update.stdoutText;
    EXPECT_EQ(ProgramFile("a.txt"), "alpha");

    // A changed manifest no longer verifies, with either tool.
    release_.WriteFile("Update.txt", release_.ReadFile("Update.txt") + "\n");
    const RunResult changed = Publisher({"--verify", "-P", publicKey, release_.path()});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_NE(changed.stdoutText.find("signature: Update.txt.minisig does not match"),
              std::string::npos);
    EXPECT_FALSE(Tool({VL_MINISIGN, "-Vm", release_.Path("Update.txt"), "-P", publicKey}).ok());
}

// Publishing again after a change removes the signature of the earlier
// manifest: a client then finds none (not one that fails to match), and the
// release installs once it is signed again.
TEST_F(Signed, RepublishingRemovesTheStaleSignature) {
    ASSERT_EQ(Publisher({release_.path()}).exitCode, 0);
    Sign();
    ASSERT_EQ(RunUpdater({"--unattended"}).exitCode, 0);
    release_.WriteFile("b.txt", "beta");

    const RunResult republish = Publisher({release_.path()});

    ASSERT_EQ(republish.exitCode, 0) << republish.stderrText;
    EXPECT_NE(republish.stderrText.find("removed Update.txt.minisig"), std::string::npos)
        << republish.stderrText;
    EXPECT_FALSE(release_.Exists("Update.txt.minisig"));
    EXPECT_EQ(RunUpdater({"--check"}).exitCode, 1);
    EXPECT_TRUE(
        Contains(LogMessages(), "Release signature refused: Update.txt.minisig is missing"));
    EXPECT_FALSE(Contains(LogMessages(), "does not match"));

    ASSERT_EQ(Publisher({"--sign", kKeyDir + "/release.key", release_.path()}).exitCode, 0);
    const RunResult update = RunUpdater({"--unattended"});
    EXPECT_EQ(update.exitCode, 0) << update.stdoutText << update.stderrText;
    EXPECT_EQ(ProgramFile("b.txt"), "beta");
}

// --publish-and-sign writes the manifest and its signature in one run,
// replacing the earlier manifest's signature without asking to sign again.
TEST_F(Signed, PublishAndSignInOneCommand) {
    const std::string publicKey = SecondLine(kKeyDir + "/release.pub");
    Sign(Stamped(1000));
    release_.WriteFile("b.txt", "beta");
    const auto before = static_cast<long long>(time(nullptr));

    const RunResult run =
        Publisher({"--publish-and-sign", kKeyDir + "/release.key", release_.path()});

    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("sign the new one again"), std::string::npos) << run.stderrText;
    EXPECT_NE(release_.ReadFile("Update.txt").find("b.txt"), std::string::npos);
    const RunResult minisign =
        Tool({VL_MINISIGN, "-Vm", release_.Path("Update.txt"), "-P", publicKey});
    ASSERT_TRUE(minisign.ok()) << minisign.stdoutText << minisign.stderrText;
    const size_t stamp = minisign.stdoutText.find("timestamp:");
    ASSERT_NE(stamp, std::string::npos) << minisign.stdoutText;
    EXPECT_GE(std::stoll(minisign.stdoutText.substr(stamp + 10)), before);
    EXPECT_EQ(Publisher({"--verify", "-P", publicKey, release_.path()}).exitCode, 0);

    const RunResult update = RunUpdater({"--unattended"});
    EXPECT_EQ(update.exitCode, 0) << update.stdoutText << update.stderrText;
    EXPECT_EQ(ProgramFile("b.txt"), "beta");
}

// Signing is refused while the clock is earlier than the time at which the
// same key signed the folder's signature; another key's time, a time written
// over the signed one, and an earlier time do not stop it.
TEST_F(Signed, SigningRefusesAClockBehindTheFoldersSignature) {
    TempDir otherKey("vl-otherkey");
    ASSERT_TRUE(Tool({VL_MINISIGN, "-G", "-W", "-p", otherKey.Path("other.pub"), "-s",
                      otherKey.Path("other.key")})
                    .ok());
    const std::string key = kKeyDir + "/release.key";
    constexpr long long kYear2100 = 4102444800;
    struct Case {
        const char* name;
        std::string signedWith;
        long long signedAt;
        const char* command;
        bool refused;
        bool commentEdited = false;  // the trusted comment then says 2100
    };
    const Case cases[] = {
        {"--sign after a later signature", key, kYear2100, "--sign", true},
        {"--publish-and-sign after a later signature", key, kYear2100, "--publish-and-sign", true},
        {"another key's later signature", otherKey.Path("other.key"), kYear2100, "--sign", false},
        {"an earlier signature", key, 1000, "--publish-and-sign", false},
        {"a later time written over an earlier one", key, 1000, "--sign", false, true},
    };
    const std::string manifest = release_.ReadFile("Update.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release_.WriteFile("Update.txt", manifest);
        unlink(release_.Path("b.txt").c_str());
        Sign(Stamped(c.signedAt), c.signedWith);
        if (c.commentEdited) {
            std::string sig = release_.ReadFile("Update.txt.minisig");
            sig.replace(sig.find("timestamp:1000"), 14, "timestamp:" + std::to_string(kYear2100));
            release_.WriteFile("Update.txt.minisig", sig);
        }
        release_.WriteFile("b.txt", "beta");  // for --publish-and-sign to list
        const std::string signature = release_.ReadFile("Update.txt.minisig");

        const RunResult run = Publisher({c.command, key, release_.path()});

        if (c.refused) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.stderrText.find("signed Update.txt.minisig at 4102444800"),
                      std::string::npos)
                << run.stderrText;
            EXPECT_EQ(release_.ReadFile("Update.txt"), manifest);
            EXPECT_EQ(release_.ReadFile("Update.txt.minisig"), signature);
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.stderrText;
            EXPECT_NE(release_.ReadFile("Update.txt.minisig"), signature);
            EXPECT_TRUE(Tool({VL_MINISIGN, "-Vm", release_.Path("Update.txt"), "-p",
                              kKeyDir + "/release.pub"})
                            .ok());
        }
    }
}

// A secret key protected by a password ("Sc" as its KDF) is refused with a
// pointer to minisign, and nothing is written.
TEST_F(Signed, PublisherRefusesAPasswordProtectedKey) {
    const std::string text = ReadFileBytes(kKeyDir + "/release.key");
    const size_t line = text.find('\n') + 1;
    std::string protectedKey = text;
    protectedKey.replace(line, 4, "RWRT");  // base64 of "Ed" "S": the KDF's first byte
    TempDir keys("vl-keys");
    keys.WriteFile("protected.key", protectedKey);
    const RunResult result = Publisher({"--sign", keys.Path("protected.key"), release_.path()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.stderrText.find("minisign -S"), std::string::npos) << result.stderrText;
    EXPECT_FALSE(release_.Exists("Update.txt.minisig"));
}

// With a release key built in, the patch index counts only when that key
// signed it: unsigned or signed by another key, every file comes whole.
TEST_F(Signed, APatchIndexCountsOnlyWithTheReleaseKeysSignature) {
    TempDir otherKey("vl-otherkey");
    ASSERT_TRUE(Tool({VL_MINISIGN, "-G", "-W", "-p", otherKey.Path("other.pub"), "-s",
                      otherKey.Path("other.key")})
                    .ok());
    const std::string before = PatternedBytes(1u << 20, 'a');
    const std::string after = before.substr(0, 1000) + "a change" + before.substr(1000);
    Publish({{"a.bin", after}});
    PublishPatchIndex({PublishPatch(before, after)});
    Sign();
    const std::string index = release_.Path("Update.d/patches.txt");
    const std::string signers[] = {"", otherKey.Path("other.key"), kKeyDir + "/release.key"};
    for (const std::string& signer : signers) {
        SCOPED_TRACE(signer.empty() ? "unsigned" : signer);
        prog_.WriteFile("a.bin", before);
        unlink(prog_.Path("Config/Update.ini").c_str());
        if (!signer.empty()) {
            ASSERT_TRUE(Tool({VL_MINISIGN, "-S", "-s", signer, "-m", index}).ok());
        }
        const size_t mark = server_.AccessLog().size();
        const RunResult update = RunUpdater({"--unattended"});
        EXPECT_EQ(update.exitCode, 0) << update.stdoutText << update.stderrText;
        EXPECT_EQ(ProgramFile("a.bin"), after);
        const std::string requests = server_.AccessLog().substr(mark);
        const bool patched = requests.find("GET /Update.d/patches/") != std::string::npos;
        EXPECT_EQ(patched, signer == kKeyDir + "/release.key") << requests;
        EXPECT_EQ(requests.find("GET /a.bin ") == std::string::npos, patched) << requests;
        EXPECT_EQ(Contains(LogMessages(), "Patch index refused: Update.d/patches.txt.minisig"),
                  !patched);
    }
}

}  // namespace
}  // namespace vltest
