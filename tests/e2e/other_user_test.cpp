// Another local user cannot switch off the instance protection: with
// XDG_RUNTIME_DIR unset, a name under /tmp that the other user made first
// (a folder, a link, a file) is never used; the updater keeps its record and
// its restart lock in a private folder under its home, or stops and says so.
// Both users are made by the test; it needs root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "updater_fixture.h"

namespace vltest {
namespace {

using namespace std::chrono;

const std::string kVictim = "vl-victim-" + std::to_string(getpid());
const std::string kAttacker = "vl-other-" + std::to_string(getpid());

bool Shell(const std::string& command, const std::string& user = "") {
    RunOptions options;
    options.argv = {"/bin/sh", "-c", command};
    options.runAsUser = user;
    options.timeout = seconds(30);
    return vltest::Run(options).exitCode == 0;
}

class OtherUser : public UpdaterTest {
  protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        for (const std::string& user : {kVictim, kAttacker}) {
            Shell("useradd -M -d /nonexistent -s /usr/sbin/nologin " + user);
        }
    }
    static void TearDownTestSuite() {
        if (geteuid() != 0) return;
        for (const std::string& user : {kVictim, kAttacker}) Shell("userdel " + user);
    }
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make two local users";
        UpdaterTest::SetUp();
        const passwd* pw = getpwnam(kVictim.c_str());
        ASSERT_NE(pw, nullptr) << "useradd failed";
        squatted_ = "/tmp/vellacor-" + std::to_string(pw->pw_uid);
        ASSERT_TRUE(prog_.ChownTree(kVictim));
        ASSERT_TRUE(home_.ChownTree(kVictim));
    }
    void TearDown() override { RemoveSquat(); }
    void RemoveSquat() const {
        if (!squatted_.empty()) {
            std::filesystem::remove_all(squatted_);
            std::filesystem::remove_all(squatted_ + "-target");
        }
    }
    // Runs as the victim, without a runtime folder, with the given home.
    RunOptions AsVictim(RunOptions options, const std::string& home) const {
        options.runAsUser = kVictim;
        options.env.erase("XDG_RUNTIME_DIR");
        options.unsetEnv.push_back("XDG_RUNTIME_DIR");
        options.env["HOME"] = home;
        return options;
    }
    std::string squatted_;
    TempDir home_{"vl-home"};
};

TEST_F(OtherUser, ANameTakenUnderTmpIsNeverUsedAndTheHomeKeepsTheProtection) {
    const std::string forms[] = {
        "mkdir -m 0777 " + squatted_,
        "mkdir -m 0777 " + squatted_ + "-target && ln -s " + squatted_ + "-target " + squatted_,
        "touch " + squatted_,
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        ASSERT_TRUE(Shell(form, kAttacker));
        SpawnedProcess holder = Spawn(AsVictim(HolderOptions({"record", "0"}), home_.path()));
        ASSERT_TRUE(WaitForOutput(holder, "ready")) << holder.Stderr();
        // Window mode ends at once with 0: another process holds the record.
        const RunResult second = vltest::Run(AsVictim(UpdaterOptions({}), home_.path()));
        EXPECT_EQ(second.exitCode, 0) << second.stderrText << second.startError;
        holder.Stop();
        RemoveSquat();
    }

    ASSERT_TRUE(Shell("mkdir -m 0777 " + squatted_, kAttacker));
    SpawnedProcess lock = Spawn(AsVictim(HolderOptions({"lock"}), home_.path()));
    ASSERT_TRUE(WaitForOutput(lock, "ready")) << lock.Stderr();
    SpawnedProcess successor =
        Spawn(AsVictim(UpdaterOptions({"--restart", "--check"}), home_.path()));
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_TRUE(successor.Running());  // waits for the predecessor's lock
    lock.Stop();
    const std::optional<int> code = successor.Wait(seconds(20));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);  // no server: the check itself fails
}

TEST_F(OtherUser, WithoutAHomeTheUpdaterStopsAndSaysSo) {
    ASSERT_TRUE(Shell("mkdir -m 0777 " + squatted_, kAttacker));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--unattended"}, {"--restart", "--check"}}) {
        const RunResult run = vltest::Run(AsVictim(UpdaterOptions(args), "/nonexistent"));
        EXPECT_EQ(run.exitCode, 1) << run.startError;
        EXPECT_NE(run.stderrText.find("no private place for the instance record"),
                  std::string::npos)
            << run.stderrText;
        const std::vector<std::string> log = LogMessages();
        const std::string line =
            "No private place for the instance record and the restart lock; nothing was done";
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end());
    }
}

}  // namespace
}  // namespace vltest
