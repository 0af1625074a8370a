// Program folders whose names hold a double quote, a tab or a backslash: the
// updater reads its own Config\Server.ini, writes its own log, and its
// successor after a self-replacement starts in the same folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <string>

#include "updater_fixture.h"

namespace vltest {
namespace {

using namespace std::chrono;

struct OddName {
    const char* label;
    const char* name;
};

const OddName kNames[] = {
    {"Quote", "say \"hi\""},
    {"Tab", "tab\there"},
    {"Backslash", "back\\slash"},
};

void PrintTo(const OddName& n, std::ostream* out) { *out << n.label; }

class OddFolder : public UpdaterTest, public ::testing::WithParamInterface<OddName> {
  protected:
    // A program folder with the odd name beside prog_, holding the updater
    // and the server settings, and for the backslash a decoy folder at the
    // path that "\" turned into "/" would name, pointing to no server.
    void SetUpFolder() {
        folder_ = root_.Path(GetParam().name);
        root_.WriteFile(std::string(GetParam().name) + "/Updater.exe", ProgramFile("Updater.exe"));
        ASSERT_EQ(chmod((folder_ + "/Updater.exe").c_str(), 0755), 0);
        root_.WriteFile(std::string(GetParam().name) + "/Config/Server.ini",
                        ProgramFile("Config/Server.ini"));
        root_.WriteFile("back/slash/Config/Server.ini",
                        "[Server]\r\nUrl = http://127.0.0.1:1/\r\n");
    }
    RunResult RunInFolder(const std::vector<std::string>& args) const {
        RunOptions options = UpdaterOptions(args);
        options.argv[0] = folder_ + "/Updater.exe";
        options.workingDirectory = folder_;
        options.timeout = seconds(120);
        return vltest::Run(options);
    }
    std::string InFolder(const std::string& relpath) const {
        return ReadFileOrEmpty(folder_ + "/" + relpath);
    }
    std::string folder_;
};

TEST_P(OddFolder, CheckReadsItsOwnServerAndWritesItsOwnLog) {
    StartServer();
    SetUpFolder();
    Publish({{"a.txt", "alpha"}});
    const RunResult run = RunInFolder({"--check"});
    EXPECT_EQ(run.exitCode, 2) << run.stderrText;  // the decoy's server would fail it
    const std::vector<std::string> log = DecodeLogMessages(InFolder("Updater.log"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Updater started");
    EXPECT_FALSE(root_.Exists("back/slash/Updater.log"));
}

TEST_P(OddFolder, TheSuccessorOfASelfReplacementStartsAndFinishes) {
    StartServer();
    SetUpFolder();
    const std::string next = ProgramFile("Updater.exe") + "trailing bytes make another version";
    Publish({{"Updater.exe", next}, {"Vellacor.exe", "app"}});
    const RunResult run = RunInFolder({"--unattended"});
    EXPECT_EQ(run.exitCode, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(InFolder("Updater.exe"), next);
    EXPECT_EQ(InFolder("Vellacor.exe"), "app");
    EXPECT_NE(run.stdoutText.find("Vellacor has been successfully updated"), std::string::npos)
        << run.stdoutText;
    EXPECT_NE(InFolder("Config/Update.ini").find("Dirty = false"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Names, OddFolder, ::testing::ValuesIn(kNames),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace vltest
