// A staged rollout across a fleet of installations on a real nginx: the
// share that adopts follows each installation's cohort, raising keeps the
// adopters, a halt stops new ones, a promotion brings everyone over. Beside
// them, installations of the updater from before channels and rollouts, which
// must see only the stable release; and a new updater against a server of
// that time, which must update as the old one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/rollout_file.h"
#include "fleet.h"
#include "nginx_server.h"
#include "process_runner.h"
#include "rollout_site.h"
#include "temp_dir.h"
#include "updater_fixture.h"

namespace vltest {
namespace {

constexpr int kFleetSize = VL_FLEET_SIZE;
constexpr int kOldClients = 3;
// A run spends part of its time waiting on the loopback and on disk syncs:
// a few more at once than there are cores.
constexpr int kParallel = 8;
constexpr int kUpdated = 0;
constexpr int kNoUpdates = 3;

const std::string kKey = VL_TEST_KEY_DIR "/release.key";
const std::string kNewClient = VL_BUILD_DIR "/Updater-signed.exe";

const ReleaseFiles kReleaseA = {{"Vellacor.exe", "vellacor A\n"},
                                {"Data\\shared.txt", "the same in both\n"},
                                {"Data\\a.txt", "only in A\n"}};
const ReleaseFiles kReleaseB = {{"Vellacor.exe", "vellacor B\n"},
                                {"Data\\shared.txt", "the same in both\n"},
                                {"Data\\b.txt", "only in B\n"}};

// A release as the installations see it: its manifest's digest and files.
struct Release {
    std::string digest;
    const ReleaseFiles* files = nullptr;
};

// The updater from before channels and rollouts, with the test key built in.
std::string OldClient() {
    RunOptions options;
    options.argv = {"bash", VL_SOURCE_DIR "/scripts/old-client.sh", VL_BUILD_DIR};
    options.timeout = std::chrono::minutes(20);
    const RunResult result = Run(options);
    EXPECT_TRUE(result.ok()) << "scripts/old-client.sh: " << result.stderrText;
    const std::string path = result.stdoutText.substr(0, result.stdoutText.find('\n'));
    return result.ok() ? path : std::string();
}

// "<path> <status>" of every request in an nginx access log, sorted: a
// run's downloads go in parallel, so their order is no one's to keep.
std::vector<std::string> Requests(const std::string& accessLog) {
    std::vector<std::string> requests;
    for (size_t at = 0; (at = accessLog.find("\"GET ", at)) != std::string::npos;) {
        const size_t path = at + 5;
        const size_t end = accessLog.find(" HTTP/", path);
        const size_t status = accessLog.find("\" ", end) + 2;
        requests.push_back(accessLog.substr(path, end - path) + " " + accessLog.substr(status, 3));
        at = status;
    }
    std::sort(requests.begin(), requests.end());
    return requests;
}

// What only a client that knows channels and rollouts asks for: below the
// server's Update.d/, apart from the patches that came before them.
bool OfRollouts(const std::string& request) {
    return request.rfind("/Update.d/", 0) == 0 && request.rfind("/Update.d/patches", 0) != 0;
}

// Whether the installation holds the release: the manifest it recorded and
// every file of it.
bool Holds(const Fleet& fleet, int i, const std::string& digest, const ReleaseFiles& files) {
    if (fleet.Setting(i, "Update.ini", "Last", "Hash") != digest) return false;
    for (const auto& [path, bytes] : files) {
        if (fleet.File(i, LocalPath(path)) != bytes) return false;
    }
    return true;
}

class RolloutFleet : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
        NginxOptions options;
        options.root = serverDir_.path();
        ASSERT_TRUE(server_.Start(options));
        // The old installations get their own server on the same folder, so
        // that its log holds only what they asked for.
        ASSERT_TRUE(oldServer_.Start(options));
        WriteRelease(releaseA_.path(), kReleaseA);
        WriteRelease(releaseB_.path(), kReleaseB);
    }

    // Every installation runs one unattended update; each one that moved to
    // `to` must say it updated, every other that there was nothing to do.
    // Returns the installations on `to`; all others must still be on `from`.
    static std::set<int> Round(const Fleet& fleet, const Release& from, const Release& to,
                               const std::set<int>& before) {
        const std::vector<FleetRun> ends = fleet.RunAll({"--unattended"}, kParallel);
        std::set<int> onTo;
        for (int i = 0; i < fleet.size(); ++i) {
            const FleetRun& end = ends[static_cast<size_t>(i)];
            const bool moved = Holds(fleet, i, to.digest, *to.files);
            if (moved) onTo.insert(i);
            EXPECT_TRUE(moved || Holds(fleet, i, from.digest, *from.files))
                << fleet.Folder(i) << " is on neither release: " << end.stderrText;
            EXPECT_EQ(end.exitCode, moved && before.count(i) == 0 ? kUpdated : kNoUpdates)
                << fleet.Folder(i) << ": " << end.stderrText;
        }
        return onTo;
    }

    // The old updater knows only the stable Update.txt.
    static void OldOn(const Fleet& old, const Release& release, int exitCode) {
        const std::vector<FleetRun> ends = old.RunAll({"--unattended"}, kParallel);
        for (int i = 0; i < old.size(); ++i) {
            const FleetRun& end = ends[static_cast<size_t>(i)];
            EXPECT_EQ(end.exitCode, exitCode) << end.stderrText;
            EXPECT_TRUE(Holds(old, i, release.digest, *release.files)) << old.Folder(i);
        }
    }

    // The candidate of the stable channel's rollout file.
    std::string Candidate() const {
        vl::Rollout rollout;
        std::string why;
        EXPECT_TRUE(vl::ParseRollout(serverDir_.ReadFile("Update.d/rollout.txt"), &rollout, &why))
            << why;
        return rollout.candidate;
    }

    TempDir serverDir_{"vl-rollout-srv"};
    RolloutSite site_{serverDir_.path(), kKey};
    TempDir releaseA_{"vl-release-a"};
    TempDir releaseB_{"vl-release-b"};
    NginxServer server_;
    NginxServer oldServer_;
};

// The installations whose position for the candidate lies below the share.
std::set<int> BelowShare(const std::vector<std::string>& cohorts, const std::string& candidate,
                         int share) {
    std::set<int> below;
    for (size_t i = 0; i < cohorts.size(); ++i) {
        if (vl::CohortPosition(cohorts[i], candidate) < share) below.insert(static_cast<int>(i));
    }
    return below;
}

// A binomial count within four standard deviations of its mean.
void ExpectShare(size_t count, int fleetSize, double share) {
    const double mean = fleetSize * share;
    const double bound = 4 * std::sqrt(fleetSize * share * (1 - share));
    EXPECT_LE(std::abs(static_cast<double>(count) - mean), bound)
        << count << " of " << fleetSize << " adopted, expected about " << mean;
}

TEST_F(RolloutFleet, AStagedRolloutReachesItsShareAndOnlyNewClientsSeeIt) {
    const std::string oldClient = OldClient();
    ASSERT_FALSE(oldClient.empty());
    ASSERT_TRUE(site_.Channel("stable", releaseA_.path()));
    const Release a{Md5Hex(ReadFileBytes(serverDir_.Path("Update.txt"))), &kReleaseA};
    Fleet fleet("vl-fleet", kNewClient, server_.BaseUrl(), kFleetSize);
    Fleet old("vl-fleet-old", oldClient, oldServer_.BaseUrl(), kOldClients);
    for (const Fleet* f : {&fleet, &old}) {
        for (const FleetRun& end : f->RunAll({"--unattended"}, kParallel)) {
            ASSERT_EQ(end.exitCode, kUpdated) << end.stderrText;
        }
        for (int i = 0; i < f->size(); ++i) ASSERT_TRUE(Holds(*f, i, a.digest, kReleaseA)) << i;
    }

    ASSERT_TRUE(site_.Rollout("start", {releaseB_.path(), "10"}));
    const Release b{Candidate(), &kReleaseB};
    std::set<int> adopters = Round(fleet, a, b, {});
    OldOn(old, a, kNoUpdates);
    // Each installation drew its cohort, and they differ: a shared one
    // would move the fleet all at once.
    std::vector<std::string> cohorts;
    for (int i = 0; i < kFleetSize; ++i) {
        cohorts.push_back(fleet.Setting(i, "Update.ini", "Rollout", "Cohort"));
        ASSERT_TRUE(vl::IsCohort(cohorts.back())) << fleet.Folder(i) << ": " << cohorts.back();
    }
    EXPECT_EQ(std::set<std::string>(cohorts.begin(), cohorts.end()).size(), cohorts.size());
    EXPECT_EQ(adopters, BelowShare(cohorts, b.digest, 1000));
    ExpectShare(adopters.size(), kFleetSize, 0.10);

    ASSERT_TRUE(site_.Rollout("raise", {"25"}));
    const std::set<int> atTen = adopters;
    adopters = Round(fleet, a, b, atTen);
    OldOn(old, a, kNoUpdates);
    EXPECT_TRUE(std::includes(adopters.begin(), adopters.end(), atTen.begin(), atTen.end()));
    EXPECT_EQ(adopters, BelowShare(cohorts, b.digest, 2500));
    ExpectShare(adopters.size(), kFleetSize, 0.25);

    // A raise that no one has acted on yet, then the halt: the positions
    // the raise let in must stay out, the adopters must stay on B.
    ASSERT_TRUE(site_.Rollout("raise", {"50"}));
    ASSERT_TRUE(site_.Rollout("halt"));
    ASSERT_LT(adopters.size(), BelowShare(cohorts, b.digest, 5000).size());
    EXPECT_EQ(Round(fleet, a, b, adopters), adopters);
    OldOn(old, a, kNoUpdates);

    ASSERT_TRUE(site_.Rollout("promote"));
    EXPECT_EQ(Md5Hex(ReadFileBytes(serverDir_.Path("Update.txt"))), b.digest);
    EXPECT_EQ(Round(fleet, a, b, adopters).size(), static_cast<size_t>(kFleetSize));
    OldOn(old, b, kUpdated);

    for (const std::string& request : Requests(oldServer_.AccessLog())) {
        EXPECT_FALSE(OfRollouts(request)) << request;
    }
}

// A server as the publisher wrote it before channels and rollouts: only the
// signed Update.txt and the path tree. The new updater's question about a
// rollout gets a 404; apart from it, it does what the old one does, request
// for request.
TEST_F(RolloutFleet, ANewClientUpdatesFromAnOldServerAsTheOldOneDoes) {
    const std::string oldClient = OldClient();
    ASSERT_FALSE(oldClient.empty());
    Fleet fleet("vl-fleet", kNewClient, server_.BaseUrl(), 1);
    Fleet old("vl-fleet-old", oldClient, oldServer_.BaseUrl(), 1);
    for (const ReleaseFiles* release : {&kReleaseA, &kReleaseB}) {
        WriteRelease(serverDir_.path(), *release);
        const RunResult published = vltest::Run(
            {{VL_BUILD_DIR "/vellacor-publish", "--publish-and-sign", kKey, serverDir_.path()}});
        ASSERT_TRUE(published.ok()) << published.stderrText;
        const std::string digest = Md5Hex(serverDir_.ReadFile("Update.txt"));
        for (const Fleet* f : {&fleet, &old}) {
            const FleetRun end = f->RunAll({"--unattended"}, 1)[0];
            EXPECT_EQ(end.exitCode, kUpdated) << end.stderrText;
            EXPECT_TRUE(Holds(*f, 0, digest, *release)) << f->Folder(0);
        }
    }
    std::vector<std::string> asOld;
    std::vector<std::string> ofRollouts;
    for (const std::string& request : Requests(server_.AccessLog())) {
        (OfRollouts(request) ? ofRollouts : asOld).push_back(request);
    }
    EXPECT_EQ(asOld, Requests(oldServer_.AccessLog()));
    // One small 404 a run, for the rollout file, and no file asked for by
    // its content.
    EXPECT_EQ(ofRollouts, std::vector<std::string>(2, "/Update.d/rollout.txt 404"));
}

}  // namespace
}  // namespace vltest
