// The real Updater.exe in window mode on the test display, watched from
// outside as a desktop sees it: runs that start by themselves, a second
// start that brings the first window forward, and a start without display.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/revision.h"
#include "gui_environment.h"
#include "updater_fixture.h"
#include "x11_probe.h"

namespace vltest {
namespace {

using namespace std::chrono_literals;

class UpdaterProcess : public UpdaterTest {
  protected:
    RunOptions WindowOptions(const std::vector<std::string>& args) const {
        RunOptions options = UpdaterOptions(args);
        options.env["DISPLAY"] = TestDisplay();
        return options;
    }

    // The window the running updater published in the instance record, once
    // it is on the screen. (Ids are reused: after one updater ends, the next
    // may publish the same number for a window of its own.)
    std::uint32_t PublishedWindow(X11Probe& x) const {
        const std::string path = runtimeDir_ + "/VL_MAPPED_DATA";
        std::uint32_t id = 0;
        WaitUntil(
            [&] {
                if (!FileExists(path)) return false;
                const std::string bytes = ReadFileBytes(path);
                if (bytes.size() < 4) return false;
                id = 0;
                for (int i = 3; i >= 0; --i) {
                    id = id << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
                }
                return id != 0 && x.Viewable(id);
            },
            20s);
        return id != 0 && x.Viewable(id) ? id : 0;
    }

    static bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    // Closes the window as its close box does and expects a clean end. The
    // close box is refused while a run is still finishing, so it is pressed
    // again until the window goes.
    void CloseAndExpectCleanEnd(SpawnedProcess& updater, X11Probe& x, std::uint32_t window) {
        std::optional<int> code;
        for (int i = 0; i < 40 && !code; ++i) {
            x.RequestClose(window);
            code = updater.Wait(500ms);
        }
        ASSERT_TRUE(code.has_value()) << "the window did not close";
        EXPECT_EQ(*code, 0) << updater.Stderr();
    }
};

struct SelfStart {
    const char* name;
    std::vector<std::string> args;
    std::string folder;  // below the program folder; the working directory
};

void PrintTo(const SelfStart& s, std::ostream* out) { *out << s.name; }

const SelfStart kSelfStarts[] = {
    {"Auto", {"--auto"}, "."},
    {"Restart", {"--restart"}, "."},
    {"RestartInTheProgramPath", {}, "x--restart"},
};

class RunsByItself : public UpdaterProcess, public ::testing::WithParamInterface<SelfStart> {};

TEST_P(RunsByItself, UpdatesTheFolderWithoutAClick) {
    const SelfStart& s = GetParam();
    StartServer();
    if (IsSkipped()) return;
    Publish({{"Data\\auto.bin", "fetched by a run nobody clicked"}});
    const std::string folder = prog_.Path(s.folder);
    if (s.folder != ".") {
        prog_.WriteFile(s.folder + "/Updater.exe", prog_.ReadFile("Updater.exe"));
        ASSERT_EQ(chmod((folder + "/Updater.exe").c_str(), 0755), 0);
        prog_.WriteFile(s.folder + "/Config/Server.ini", prog_.ReadFile("Config/Server.ini"));
    }
    RunOptions options = WindowOptions(s.args);
    options.argv[0] = folder + "/Updater.exe";
    options.workingDirectory = folder;
    SpawnedProcess updater = Spawn(options);

    X11Probe x;
    const std::uint32_t window = PublishedWindow(x);
    ASSERT_NE(window, 0u) << updater.Stderr();
    // The state is written as the run begins; it is clean once the run is done.
    const std::string state = s.folder + "/Config/Update.ini";
    EXPECT_TRUE(WaitUntil(
        [&] {
            return prog_.Exists(state) &&
                   prog_.ReadFile(state).find("Dirty = false") != std::string::npos;
        },
        30s))
        << "no run finished";
    EXPECT_EQ(prog_.ReadFile(s.folder + "/Data/auto.bin"), "fetched by a run nobody clicked");
    EXPECT_TRUE(updater.Running()) << "the window stays open after the run";
    CloseAndExpectCleanEnd(updater, x, window);
}

INSTANTIATE_TEST_SUITE_P(Starts, RunsByItself, ::testing::ValuesIn(kSelfStarts),
                         [](const ::testing::TestParamInfo<SelfStart>& row) {
                             return std::string(row.param.name);
                         });

// A window's run makes a changed file from its patch as the console's does.
TEST_F(UpdaterProcess, AWindowRunMakesAChangedFileFromItsPatch) {
    StartServer();
    if (IsSkipped()) return;
    const std::string before = PatternedBytes(1u << 20, 'a');
    const std::string after = before.substr(0, 5000) + "changed" + before.substr(5000);
    prog_.WriteFile("Data/big.bin", before);
    Publish({{"Data\\big.bin", after}});
    PublishPatchIndex({PublishPatch(before, after)});
    SpawnedProcess updater = Spawn(WindowOptions({"--auto"}));
    X11Probe x;
    const std::uint32_t window = PublishedWindow(x);
    ASSERT_NE(window, 0u) << updater.Stderr();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return prog_.Exists("Config/Update.ini") &&
                   prog_.ReadFile("Config/Update.ini").find("Dirty = false") != std::string::npos;
        },
        30s))
        << "no run finished";
    EXPECT_EQ(prog_.ReadFile("Data/big.bin"), after);
    const std::string requests = server_.AccessLog();
    EXPECT_NE(requests.find("GET /Update.d/patches/" + PatchName(before, after)), std::string::npos)
        << requests;
    EXPECT_EQ(requests.find("GET /Data/big.bin"), std::string::npos) << requests;
    CloseAndExpectCleanEnd(updater, x, window);
}

struct Hidden {
    const char* name;
    bool unmapped;  // minimised (withdrawn), or just covered by another window
};

void PrintTo(const Hidden& h, std::ostream* out) { *out << h.name; }

class SecondStart : public UpdaterProcess, public ::testing::WithParamInterface<Hidden> {};

TEST_P(SecondStart, EndsAtOnceAndBringsTheFirstWindowToTheFront) {
    SpawnedProcess first = Spawn(WindowOptions({}));
    X11Probe x;
    ASSERT_TRUE(x.connected());
    const std::uint32_t window = PublishedWindow(x);
    ASSERT_NE(window, 0u) << first.Stderr();

    // What the desktop shows of it.
    EXPECT_EQ(x.Title(window), "Vellacor Updater r" VL_STRINGIZE(VL_REVISION));
    std::vector<std::pair<long, long>> icons = x.IconSizes(window);
    std::sort(icons.begin(), icons.end());
    EXPECT_EQ(icons, (std::vector<std::pair<long, long>>{{16, 16}, {24, 24}, {32, 32}, {48, 48}}));

    // The slot is written before the window is first shown; cover it only
    // once its showing is over, or the showing puts it back on top. Mapped is
    // not over: the window then takes the focus for its Update button, which
    // presents it, raising it once more and giving it the keyboard focus last.
    ASSERT_TRUE(WaitUntil([&] { return x.Viewable(window) && x.HasInputFocus(window); }, 10s));
    const std::uint32_t cover = x.CreateCover();
    ASSERT_TRUE(WaitUntil([&] { return x.IsAbove(cover, window); }, 10s));
    if (GetParam().unmapped) {
        x.Unmap(window);
        ASSERT_TRUE(WaitUntil([&] { return x.Unmapped(window); }, 10s));
    }

    RunOptions second = WindowOptions({});
    second.timeout = 20s;
    const RunResult result = vltest::Run(second);
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_TRUE(WaitUntil([&] { return x.Viewable(window) && x.IsAbove(window, cover); }, 10s));
    EXPECT_TRUE(first.Running());
    CloseAndExpectCleanEnd(first, x, window);
}

INSTANTIATE_TEST_SUITE_P(FirstWindow, SecondStart,
                         ::testing::Values(Hidden{"Covered", false}, Hidden{"Minimised", true}),
                         [](const ::testing::TestParamInfo<Hidden>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(UpdaterProcess, SelfUpdateClosesTheWindowAndTheSuccessorCarriesOn) {
    StartServer();
    if (IsSkipped()) return;
    // The new updater is this one with bytes appended: it runs the same but
    // has another digest.
    const std::string newUpdater = prog_.ReadFile("Updater.exe") + "\n(new build)\n";
    Publish({{"Updater.exe", newUpdater}, {"Data\\after.bin", "fetched by the successor"}});

    SpawnedProcess first = Spawn(WindowOptions({"--auto"}));
    X11Probe x;
    ASSERT_NE(PublishedWindow(x), 0u) << first.Stderr();
    // The worker's WM_CLOSE ends the first window by itself.
    const std::optional<int> code = first.Wait(30s);
    ASSERT_TRUE(code.has_value()) << "the first window stayed";
    EXPECT_EQ(*code, 0) << first.Stderr();

    const std::uint32_t successorWindow = PublishedWindow(x);
    ASSERT_NE(successorWindow, 0u) << "no successor window";
    EXPECT_TRUE(WaitUntil([&] { return prog_.Exists("Data/after.bin"); }, 30s));
    EXPECT_EQ(prog_.ReadFile("Updater.exe"), newUpdater);
    EXPECT_TRUE(WaitUntil([&] { return !prog_.Exists("Updater.exe.old"); }, 10s));
    // The successor is no child of this test: close it through its window.
    x.RequestClose(successorWindow);
    EXPECT_TRUE(WaitUntil(
        [&] {
            x.RequestClose(successorWindow);
            return !x.Viewable(successorWindow);
        },
        30s));
}

TEST_F(UpdaterProcess, WithoutADisplayTheWindowModeSaysSoAndFails) {
    RunOptions options = UpdaterOptions({});  // no DISPLAY
    options.timeout = 20s;
    const RunResult result = vltest::Run(options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.stderrText.find("no display"), std::string::npos) << result.stderrText;
    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "No display: the window cannot be shown"),
              log.end());
}

}  // namespace
}  // namespace vltest
