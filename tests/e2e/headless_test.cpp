// The modes without a window never load the window's libraries: the dynamic
// loader's own record of every library it maps (LD_DEBUG=files) is read for
// whole runs, libraries loaded on demand included.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "updater_fixture.h"

namespace vltest {
namespace {

// Runs the program with the loader recording into `folder` (one file per
// process) and returns the base names of the libraries it mapped.
std::set<std::string> RunRecordingLoads(RunOptions options, const std::string& folder,
                                        RunResult* result) {
    options.env["LD_DEBUG"] = "files";
    options.env["LD_DEBUG_OUTPUT"] = folder + "/loader";
    *result = vltest::Run(options);
    std::string record;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("loader.", 0) == 0) {
            record += ReadFileBytes(entry.path().string());
        }
    }
    std::set<std::string> names;
    std::istringstream lines(record);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find("file=");
        if (at == std::string::npos) continue;
        std::string path = line.substr(at + 5);
        path = path.substr(0, path.find_first_of(" \t;"));
        names.insert(path.substr(path.rfind('/') + 1));
    }
    return names;
}

std::vector<std::string> WindowLibraries(const std::set<std::string>& loaded) {
    std::vector<std::string> found;
    for (const std::string& name : loaded) {
        for (const char* mark : {"libgtk", "libgdk", "libwx", "libX11", "UpdaterWindow"}) {
            if (name.rfind(mark, 0) == 0) found.push_back(name);
        }
    }
    return found;
}

struct Mode {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
};

void PrintTo(const Mode& m, std::ostream* out) { *out << m.name; }

class Headless : public UpdaterTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(Headless, MapsNoneOfTheWindowsLibraries) {
    StartServer();
    if (IsSkipped()) return;
    Publish({{"a.txt", "alpha"}});
    RunResult result;
    const std::set<std::string> loaded =
        RunRecordingLoads(UpdaterOptions(GetParam().args), root_.path(), &result);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.stderrText;
    ASSERT_TRUE(loaded.count("libcurl.so.4") == 1) << "the loader's record was not read";
    EXPECT_EQ(WindowLibraries(loaded), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, Headless,
                         ::testing::Values(Mode{"Check", {"--check"}, 2},
                                           Mode{"Unattended", {"--unattended"}, 0},
                                           Mode{"Help", {"--help"}, 0}),
                         [](const ::testing::TestParamInfo<Mode>& row) {
                             return std::string(row.param.name);
                         });

// The same record shows the window's libraries where window mode loads them.
TEST_F(UpdaterTest, WindowModeLoadsTheDisplayLibraryOnDemand) {
    RunResult result;
    const std::set<std::string> loaded =
        RunRecordingLoads(UpdaterOptions({}), root_.path(), &result);  // no display
    EXPECT_EQ(result.exitCode, 1) << result.stderrText;
    EXPECT_EQ(WindowLibraries(loaded), std::vector<std::string>{"libX11.so.6"});
}

}  // namespace
}  // namespace vltest
