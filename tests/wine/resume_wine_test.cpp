// The Windows Updater.exe under Wine, killed while a large file arrives:
// the next run keeps the part and its validator and asks nginx for the rest
// with a range request, and the file in place is the whole new file.
#include <string>
#include <vector>

#include "updater_fixture.h"
#include "wine_updater_fixture.h"

namespace vltest {
namespace {

constexpr int kKilled = 137;  // what the fault point ends the process with

class ResumeWine : public WineUpdaterTest {};

TEST_F(ResumeWine, AKilledDownloadContinuesWithARangeRequest) {
    InstallUpdater();
    if (IsSkipped()) return;
    StartServer();
    const std::string big = PatternedBytes(2u << 20, '0');
    Publish({{"big.bin", big}});

    RunOptions killed = UpdaterOptions({"--unattended"});
    killed.env["VL_TEST_KILL_AT"] = "receiving:big.bin";
    ASSERT_EQ(RunUnderWine(killed).exitCode, kKilled) << LogLines();
    const size_t kept = ReadFileOrEmpty(prog_.Path("big.bin.vltmp")).size();
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, big.size());
    ASSERT_TRUE(prog_.Exists("big.bin.vltmp.tag"));
    ASSERT_FALSE(prog_.Exists("big.bin"));

    const RunResult run = Updater({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText << LogLines();
    EXPECT_TRUE(ReadFileOrEmpty(prog_.Path("big.bin")) == big);
    EXPECT_FALSE(prog_.Exists("big.bin.vltmp") || prog_.Exists("big.bin.vltmp.tag"));
    EXPECT_EQ(AnswersTo(nginx_.AccessLog(), "big.bin"),
              (std::vector<std::string>{"200 " + std::to_string(big.size()),
                                        "206 " + std::to_string(big.size() - kept)}))
        << nginx_.AccessLog();
}

}  // namespace
}  // namespace vltest
