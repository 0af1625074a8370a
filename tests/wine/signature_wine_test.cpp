// Signed releases with the Windows build: the real minisign signs with the
// test key of the Windows build folder, and the Windows Updater-signed.exe
// (built with its public key) verifies under Wine. A good signature updates;
// whatever the key did not sign, or signed before the newest accepted
// release, is refused like a server that cannot be reached, with the state,
// the manifest on disk and the folder untouched and no file downloaded.
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "process_runner.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

// The UTF-8 byte order mark, which the state text below begins with.
const std::string kBom = "\xEF\xBB\xBF";

class SignatureWine : public WineUpdaterTest {
  protected:
    void SetUp() override {
        keyDir_ = WindowsBuildDir() + "/test-release-key";
        if (::access((keyDir_ + "/release.key").c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no test key in " << keyDir_ << " (minisign missing there?)";
        }
        InstallUpdater("Updater-signed.exe");
        if (IsSkipped()) return;
        StartServer();
        // Publish leaves the release unsigned here; its manifest text is kept so that the cases
        // can put Update.txt back after changing it.
        manifest_ = Publish({{"a.txt", "alpha"}});
    }

    // minisign -S over the release's Update.txt, signed at `seconds`.
    void Sign(long long seconds, const std::string& key = {}) const {
        // The -t text is minisign's trusted comment, which the signature covers as well, so the
        // signing time can be chosen freely here but not altered afterwards. Sign(3000) gives
        // "timestamp:3000", then the file name and "hashed", parted by tabs. An empty key stands
        // for the release key.
        const RunResult r = vltest::Run(
            {.argv = {VL_MINISIGN, "-S", "-s", key.empty() ? keyDir_ + "/release.key" : key, "-m",
                      release_.Path("Update.txt"), "-t",
                      "timestamp:" + std::to_string(seconds) + "\tfile:Update.txt\thashed"},
             .stdinText = ""});
        ASSERT_TRUE(r.ok()) << r.stderrText;
    }

    std::string keyDir_;
    std::string manifest_;
};

TEST_F(SignatureWine, RefusesWhatTheKeyDidNotSignAndUpdatesWithAGoodSignature) {
    TempDir other("vl-otherkey");
    // With -W the secret key gets no password, so Sign can use it with an empty standard input.
    ASSERT_TRUE(vltest::Run({.argv = {VL_MINISIGN, "-G", "-W", "-p", other.Path("other.pub"), "-s",
                                      other.Path("other.key")},
                             .stdinText = ""})
                    .ok());
    // prepare brings the release folder into the state to be refused, and logged is the reason
    // expected behind "Release signature refused: ". A case that names no modes runs with --check
    // alone.
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::string logged;
        std::vector<std::string> modes = {"--check"};
    };
    // The times are measured against the SignedTime of 2000 in the state below: 3000 is newer, so
    // those cases fail for another reason, while 1000 is older. The cases share one folder, so
    // "missing" has to delete the signature that the case before it left.
    const Case cases[] = {
        {"manifest changed after signing",
         [&] {
             // Signed first and changed afterwards, so the signature belongs to the shorter text.
             // The added line names b.txt, which an updater that believed the manifest would ask
             // for.
             Sign(3000);
             release_.WriteFile("Update.txt", manifest_ + Md5("x") + "    b.txt\r\n");
         },
         "Update.txt does not match Update.txt.minisig",
         {"--check", "--unattended"}},
        {"another key", [&] { Sign(3000, other.Path("other.key")); },
         "Update.txt.minisig was made with another key"},
        {"missing", [&] { unlink(release_.Path("Update.txt.minisig").c_str()); },
         "Update.txt.minisig is missing (Download error 22)"},
        {"truncated",
         [&] {
             // A whole signature is made first and then cut in half, so the file is there but
             // cannot be parsed.
             Sign(3000);
             const std::string sig = release_.ReadFile("Update.txt.minisig");
             release_.WriteFile("Update.txt.minisig", sig.substr(0, sig.size() / 2));
         },
         "Update.txt.minisig is unreadable"},
        {"older than the newest accepted", [&] { Sign(1000); },
         "Update.txt was signed at 1000, before the newest accepted release (2000)"},
        {"dated two days ahead", [&] { Sign(static_cast<long long>(time(nullptr)) + 2 * 86400); },
         "Update.txt was signed in the future"},
        {"far too large",
         [&] { release_.WriteFile("Update.txt.minisig", std::string(64 << 20, 'A')); },
         "Update.txt.minisig is larger than 16384 bytes",
         {"--check", "--unattended"}},
    };
    const std::string state = kBom +
                              "[Last]\r\nHash = 0123456789abcdef0123456789abcdef\r\n"
                              "Dirty = false\r\nTime = 1\r\nSignedTime = 2000\r\n";
    // Differs from the published manifest, so a refused Update.txt that was written over the one
    // on disk would show.
    const std::string earlier = Md5("old") + "    a.txt\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored before prepare runs, because the first case changes the manifest and Sign signs
        // whatever Update.txt holds at that moment.
        release_.WriteFile("Update.txt", manifest_);
        c.prepare();
        // State and manifest are set once per case, not per mode: where --unattended follows
        // --check, it starts from what the check left, which has to be these same bytes.
        prog_.WriteFile("Config/Update.ini", state);
        prog_.WriteFile("Update.txt", earlier);
        for (const std::string& mode : c.modes) {
            SCOPED_TRACE(mode);
            const RunResult r = Updater({mode});
            EXPECT_EQ(r.exitCode, 1) << r.stdoutText << r.stderrText;
            EXPECT_TRUE(Logged("Release signature refused: " + c.logged)) << LogLines();
            EXPECT_EQ(prog_.ReadFile("Config/Update.ini"), state);
            EXPECT_EQ(prog_.ReadFile("Update.txt"), earlier);
            EXPECT_FALSE(prog_.Exists("a.txt"));
            EXPECT_FALSE(prog_.Exists("Update.txt.minisig.vltmp"));
            if (mode == "--unattended") {
                EXPECT_NE(r.stderrText.find("Can't connect to server"), std::string::npos)
                    << r.stderrText;
            }
        }
    }
    // These look back over all the cases: the signature was asked for, but no release file was.
    // They must stand before the accepted run below, which downloads a.txt.
    EXPECT_TRUE(Fetched("/Update.txt.minisig"));
    EXPECT_FALSE(Fetched("/a.txt"));
    EXPECT_FALSE(Fetched("/b.txt"));

    release_.WriteFile("Update.txt", manifest_);
    // Replaces the oversized signature of the last case. The state still says 2000, so 3000 counts
    // as newer and is accepted.
    Sign(3000);
    const RunResult r = Updater({"--unattended"});
    EXPECT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
    EXPECT_EQ(ReadFileOrEmpty(prog_.Path("a.txt")), "alpha");
    EXPECT_TRUE(Logged("Release signature accepted: signed at 3000")) << LogLines();
    // The accepted time becomes the new lower limit for later releases. The line ends on both
    // sides of the searched text make it match the whole line, not the start of a longer number.
    EXPECT_NE(prog_.ReadFile("Config/Update.ini").find("\r\nSignedTime = 3000\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vltest
