// The main window of the Windows Updater.exe under Wine: the title, Esc,
// --auto to the end of an update, a second start, and Abort during a slow
// download.
#include "wine_window_fixture.h"

namespace vltest {
namespace {

TEST_F(WineWindow, ShowsTheTitledWindowAndEscCloses) {
    StartWindow();
    EXPECT_EQ(ProbeText({kTitle, "text", "0"}), kTitle);
    // No Vellacor.exe: "Install", Start and Verify disabled; Abort disabled.
    EXPECT_EQ(Buttons(), "Install 1 0 0 0 1");
    Screenshot(kTitle, "wine-main-window.png");
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

TEST_F(WineWindow, AutoUpdatesAndASecondStartBringsTheFirstForward) {
    Publish({{"Vellacor.exe", "the main application"}, {"Data/a.bin", "payload of a"}});
    StartWindow({"--auto"});
    ASSERT_TRUE(WaitForText(kTitle, 1003, "Vellacor has been successfully updated"))
        << ProbeText({kTitle, "text", "1003"});
    EXPECT_EQ(prog_.ReadFile("Data/a.bin"), "payload of a");
    EXPECT_EQ(Buttons(), "Update 1 0 1 1 1");
    EXPECT_EQ(ProbeText({kTitle, "text", "1000"}), "");  // both bars cleared
    EXPECT_EQ(ProbeText({kTitle, "text", "1001"}), "");

    Probe({kTitle, "minimize"});
    ASSERT_EQ(ProbeText({kTitle, "iconic"}), "1");
    const RunResult second = RunUnderWine(
        {.argv = {prog_.Path("Updater.exe")}, .workingDirectory = prog_.path(), .timeout = 60s});
    EXPECT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_EQ(ProbeText({kTitle, "iconic"}), "0");  // restored by the second start
    EXPECT_TRUE(window_->Running());
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

TEST_F(WineWindow, AbortDuringASlowDownloadEndsInUserAborted) {
    ASSERT_NO_FATAL_FAILURE(StartSlowDownload());
    EXPECT_EQ(ProbeText({kTitle, "text", "1000"}), "0/1");
    Screenshot(kTitle, "wine-main-window-downloading.png");
    EXPECT_EQ(Buttons(), "Install 0 1 0 0 0");
    Click(kTitle, 1004);
    ASSERT_TRUE(WaitForText(kTitle, 1003, "User aborted")) << ProbeText({kTitle, "text", "1003"});
    EXPECT_EQ(ProbeText({kTitle, "text", "1001"}), "");
    EXPECT_EQ(Buttons(), "Install 1 0 0 0 1");
    EXPECT_NE(prog_.ReadFile("Updater.log").size(), 0u);
    Key(kTitle, "Escape");
    EXPECT_EQ(WindowExit(), 0);
}

TEST_F(WineWindow, StartEndsTheWindowAndStartsVellacor) {
    // A stand-in that shows itself: a copy of the updater, with its window.
    prog_.WriteFile("Vellacor.exe", ReadFileBytes(updater_));
    StartWindow();
    EXPECT_EQ(Buttons(), "Update 1 0 1 1 1");
    Click(kTitle, 1007);
    EXPECT_EQ(WindowExit(), 0);
    // The shut-down started Vellacor.exe, whose window now shows.
    ASSERT_TRUE(WaitForTitle(kTitle)) << "Vellacor.exe was not started";
    EXPECT_TRUE(prog_.Exists("Vellacor.log"));
    Key(kTitle, "Escape");
    for (int i = 0; i < 100 && XWindowByTitle(kTitle) != 0; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(XWindowByTitle(kTitle), 0u);
}

}  // namespace
}  // namespace vltest
