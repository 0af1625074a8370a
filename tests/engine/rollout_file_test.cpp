#include "engine/rollout_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const std::string kCandidate = "0123456789abcdef0123456789abcdef";

std::string Head(const std::string& state = "active", const std::string& percent = "10") {
    return "vellacor-rollout 1\nchannel stable\ncandidate " + kCandidate + "\nstate " + state +
           "\npercent " + percent + "\n";
}

TEST(RolloutFile, TextAndBackAndTheShareInForce) {
    vl::Rollout rollout;
    rollout.channel = "beta-2";
    rollout.candidate = kCandidate;
    rollout.state = vl::RolloutState::Paused;
    rollout.share = 250;
    rollout.steps = {{1000, 2500}, {2000, 10000}};
    vl::Rollout parsed;
    std::string why;
    ASSERT_TRUE(vl::ParseRollout(vl::RolloutText(rollout), &parsed, &why)) << why;
    EXPECT_EQ(parsed.channel, "beta-2");
    EXPECT_EQ(parsed.state, vl::RolloutState::Paused);
    EXPECT_EQ(vl::RolloutText(parsed), vl::RolloutText(rollout));
    EXPECT_EQ(vl::ShareAt(parsed, 999), 250);
    EXPECT_EQ(vl::ShareAt(parsed, 1000), 2500);
    EXPECT_EQ(vl::ShareAt(parsed, 5000), 10000);
    // Paused: nobody joins, whatever the share.
    EXPECT_FALSE(vl::JoinsRollout(parsed, "0000000000000000", 5000));
}

TEST(RolloutFile, RefusesWhatIsNotOfItsForm) {
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"vellacor-rollout 2\n", "its first line"},
        {Head("active", "101"), "line 5 is no percentage"},
        {Head("active", "-1"), "line 5 is no percentage"},
        {Head("active", "10.005"), "line 5 is no percentage"},
        {Head("active", "010"), "line 5 is no percentage"},
        {Head("stopped"), "its state is none of"},
        {Head() + "step 20 30\nstep 20 40\n", "line 7 is not later"},
        {Head() + "step 20 300\n", "line 6 is not \"step"},
        {"vellacor-rollout 1\nchannel ../x\n", "its channel name"},
        {"vellacor-rollout 1\nchannel stable\ncandidate ABC\n", "its candidate"},
        {"vellacor-rollout 1\nchannel stable\n", "it ends before"},
    };
    for (const auto& c : cases) {
        vl::Rollout rollout;
        std::string why;
        EXPECT_FALSE(vl::ParseRollout(c.text, &rollout, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
}

TEST(RolloutFile, SharesAndChannelNames) {
    int share = -1;
    for (const auto& [text, value] :
         {std::pair<const char*, int>{"0", 0}, {"100", 10000}, {"12.5", 1250}, {"0.05", 5}}) {
        ASSERT_TRUE(vl::ParseShare(text, &share)) << text;
        EXPECT_EQ(share, value);
        EXPECT_EQ(vl::ShareText(value), text);
    }
    for (const char* bad : {"100.01", "", ".5", "5.", "1e2", "200"}) {
        EXPECT_FALSE(vl::ParseShare(bad, &share)) << bad;
    }
    for (const char* good : {"beta", "stable", "a", "nightly-2"})
        EXPECT_TRUE(vl::IsChannelName(good));
    for (const char* bad :
         {"", "..", "a/b", "a\\b", "Beta", "-x", "a b", "abcdefghijklmnopqrstuvwxyz0123456"}) {
        EXPECT_FALSE(vl::IsChannelName(bad)) << bad;
    }
    EXPECT_EQ(vl::ChannelOf("timestamp:1\tfile:Update.txt\thashed"), "stable");
    EXPECT_EQ(vl::ChannelOf("timestamp:1\tchannel:beta\tcandidate"), "beta");
    EXPECT_TRUE(vl::IsCandidateSignature("timestamp:1\tchannel:beta\tcandidate\thashed"));
    EXPECT_FALSE(vl::IsCandidateSignature("timestamp:1\tcandidates\thashed"));
}

// Cohorts spread evenly over the positions, a later share keeps everyone an
// earlier one took, and another candidate takes others first.
TEST(RolloutFile, CohortsSpreadAndStay) {
    vl::Rollout first;
    first.candidate = kCandidate;
    vl::Rollout second = first;
    second.candidate = "fedcba9876543210fedcba9876543210";
    int atTen = 0;
    int atTwentyFive = 0;
    int both = 0;
    std::set<std::string> cohorts;
    const int installations = 4000;
    for (int i = 0; i < installations; ++i) {
        const std::string cohort = vl::NewCohort();
        ASSERT_TRUE(vl::IsCohort(cohort)) << cohort;
        cohorts.insert(cohort);
        first.share = 1000;
        const bool early = vl::JoinsRollout(first, cohort, 0);
        first.share = 2500;
        const bool later = vl::JoinsRollout(first, cohort, 0);
        EXPECT_TRUE(!early || later);
        atTen += early ? 1 : 0;
        atTwentyFive += later ? 1 : 0;
        second.share = 1000;
        both += early && vl::JoinsRollout(second, cohort, 0) ? 1 : 0;
    }
    EXPECT_EQ(cohorts.size(), static_cast<size_t>(installations));
    // Four standard deviations of the binomial count either side.
    EXPECT_NEAR(atTen, 400, 4 * 19);
    EXPECT_NEAR(atTwentyFive, 1000, 4 * 28);
    // Independent picks: about 1 % are early for both candidates.
    EXPECT_NEAR(both, 40, 4 * 7);
}

}  // namespace
