// The main window's buttons and close box before and after each way a run
// can end, with real clicks on the real window and a real update run against
// nginx on loopback (or nothing listening, for the connection failure).
#include <wx/modalhook.h>

#include <functional>
#include <ostream>
#include <string>

#include "ui/proxy_dlg.h"
#include "window_test.h"

namespace vltest {
namespace {

// Each helper sets up one starting condition and leaves opening the window to the test. They share
// the fixture's folders, so InstallVellacor combines with any of the serving helpers.
class WindowStates : public WindowTest {
  public:
    static constexpr const char* kVellacor = "the main application";

    void InstallVellacor() { prog_.WriteFile("Vellacor.exe", kVellacor); }
    // Vellacor.exe is published with the same bytes that InstallVellacor writes. With the program
    // installed, only Data/a.bin is absent from the program folder; without it, both files are.
    void ServeRelease() {
        StartServer();
        Publish({{"Vellacor.exe", kVellacor}, {"Data\\a.bin", "payload of a"}});
    }
    // The release is the one the last run applied, completely.
    void ServeAppliedRelease() {
        // Has to come first: the hash below is taken from the Update.txt of the release just
        // published.
        ServeRelease();
        prog_.WriteFile("Config/Update.ini",
                        "\xEF\xBB\xBF[Last]\r\nHash = " + Md5(release_.ReadFile("Update.txt")) +
                            "\r\nDirty = false\r\n");
    }
    // A listed file whose served bytes do not match the manifest's digest.
    void ServeWrongDigest() {
        StartServer();
        Publish({{"Data\\b.bin", "served bytes"}}, {{"Data\\b.bin", Md5("other bytes")}});
    }
};

// One row of the table below. The function pointer admits only lambdas without captures, so
// prepare receives the running test as its argument.
struct Outcome {
    const char* name;
    void (*prepare)(WindowStates&);
    bool vellacorBefore;
    std::string status;
    bool ready;
    Buttons after;
};

void PrintTo(const Outcome& o, std::ostream* out) { *out << o.name; }

// InstallBecomesUpdate is the row whose label changes: it starts as ReadyButtons(false) with
// "Install" and ends as ReadyButtons(true), because the run itself brings Vellacor.exe.
// CantConnectToServer prepares nothing, so no server is started.
const Outcome kOutcomes[] = {
    {"NoUpdatesFound", [](WindowStates& t) { t.ServeAppliedRelease(); }, true, "No updates found",
     true, ReadyButtons(true)},
    {"CantConnectToServer", [](WindowStates&) {}, true, "Can't connect to server", false,
     EndedWithErrorButtons(true)},
    {"CantDownloadFile", [](WindowStates& t) { t.ServeWrongDigest(); }, true, "Can't download file",
     false, EndedWithErrorButtons(true)},
    {"Success", [](WindowStates& t) { t.ServeRelease(); }, true,
     "Vellacor has been successfully updated", true, ReadyButtons(true)},
    {"InstallBecomesUpdate", [](WindowStates& t) { t.ServeRelease(); }, false,
     "Vellacor has been successfully updated", true, ReadyButtons(true)},
};

class RunOutcomes : public WindowStates, public ::testing::WithParamInterface<Outcome> {};

TEST_P(RunOutcomes, ButtonsFollowTheStateTable) {
    const Outcome& o = GetParam();
    if (o.vellacorBefore) InstallVellacor();
    o.prepare(*this);
    // A fatal failure or a skip inside a helper returns from that helper only, so the test has to
    // stop here itself.
    if (HasFatalFailure() || IsSkipped()) return;

    vl::CUpdaterDlg dialog(Link());
    RunModal(dialog, [&] {
        EXPECT_EQ(ReadButtons(dialog), ReadyButtons(o.vellacorBefore));
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_UPDATE)));
        // A failed ASSERT leaves only this lambda, not the test. RunModal then finds the window
        // still modal, reports it and closes it.
        ASSERT_TRUE(PumpUntil([&] { return StatusText(dialog) == o.status; }))
            << "status: " << StatusText(dialog);
        EXPECT_EQ(ReadButtons(dialog), o.after);
        EXPECT_EQ(dialog.m_bReady, o.ready);
        dialog.EndModal(wxID_CANCEL);
    });
    // Both success rows must leave the same two files, whether Vellacor.exe was there before or
    // not. The manifest's Data\a.bin is looked up as Data/a.bin.
    if (o.status == "Vellacor has been successfully updated") {
        EXPECT_EQ(ProgramFile("Vellacor.exe"), kVellacor);
        EXPECT_EQ(ProgramFile("Data/a.bin"), "payload of a");
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, RunOutcomes, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& row) {
                             // Becomes part of the test's name, so row names must be unique and
                             // hold only letters and digits.
                             return std::string(row.param.name);
                         });

TEST_F(WindowStates, AutoModeStartsARunWithoutAClick) {
    InstallVellacor();
    vl::CUpdaterDlg dialog(Link(/*autoMode=*/true));
    RunModal(dialog, [&] {
        // With no server started, this status can only come from a run, and nothing here clicks.
        // EXPECT rather than ASSERT lets the script go on to close the window itself.
        EXPECT_TRUE(PumpUntil([&] { return StatusText(dialog) == "Can't connect to server"; }))
            << "status: " << StatusText(dialog);
        EXPECT_EQ(ReadButtons(dialog), EndedWithErrorButtons(true));
        dialog.EndModal(wxID_CANCEL);
    });
}

TEST_F(WindowStates, VerifyMakesTheNextRunExamineEveryFile) {
    InstallVellacor();
    ServeAppliedRelease();
    if (IsSkipped()) return;
    // Written after the release was recorded as applied, so the recorded hash still matches while
    // the file does not.
    prog_.WriteFile("Data/a.bin", "damaged since the last run");
    vl::CUpdaterDlg dialog(Link());
    RunModal(dialog, [&] {
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_UPDATE)));
        ASSERT_TRUE(PumpUntil([&] { return StatusText(dialog) == "No updates found"; }))
            << "status: " << StatusText(dialog);
        // Shows that the first run went by the recorded hash and left the damaged file alone.
        // Without this check the repair below could be the first run's work.
        EXPECT_EQ(ProgramFile("Data/a.bin"), "damaged since the last run");
        // This click alone leads to the second run; Update is not pressed again.
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_VERIFY)));
        ASSERT_TRUE(PumpUntil([&] {
            return StatusText(dialog) == "Vellacor has been successfully updated";
        })) << "status: "
            << StatusText(dialog);
        EXPECT_EQ(ReadButtons(dialog), ReadyButtons(true));
        dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(ProgramFile("Data/a.bin"), "payload of a");
}

TEST_F(WindowStates, EnterOnTheFocusedButtonPressesIt) {
    InstallVellacor();
    vl::CUpdaterDlg dialog(Link());
    RunModal(dialog, [&] {
        // The window opens with the focus on Update.
        PressKey(&dialog, WXK_RETURN);
        EXPECT_TRUE(PumpUntil([&] { return StatusText(dialog) == "Can't connect to server"; }))
            << "status: " << StatusText(dialog);
        // Enter must press the button without also ending the dialog.
        EXPECT_TRUE(dialog.IsModal());
        dialog.EndModal(wxID_CANCEL);
    });
}

TEST_F(WindowStates, StartEndsTheWindowAndAsksForVellacorOnlyWhenItIsThere) {
    vl::CUpdaterDlg withoutVellacor(Link());
    RunModal(withoutVellacor, [&] {
        // A disabled button gives no command, so Click waits out its whole limit; 300 ms replaces
        // the default of 5 s.
        EXPECT_FALSE(Click(withoutVellacor.FindWindow(vl::IDC_START), 300ms));
        EXPECT_TRUE(withoutVellacor.IsModal());
        withoutVellacor.EndModal(wxID_CANCEL);
    });
    // Both windows write to the same startMainApp_, so this check has to come before the second
    // one runs.
    EXPECT_FALSE(startMainApp_);

    // The second window is made only after the file exists, so that it opens with Start enabled.
    InstallVellacor();
    vl::CUpdaterDlg dialog(Link());
    bool ended = false;
    RunModal(dialog, [&] {
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_START)));
        // The script keeps pumping until the window has ended itself. Returning sooner could make
        // RunModal count it as left open.
        ended = PumpUntil([&] { return !dialog.IsModal(); }, 5s);
    });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(startMainApp_);
}

// Lets the proxy dialog open modally and answers it at once with Cancel.
class ProxyDialogWatch : public wxModalDialogHook {
  public:
    // Called for each modal dialog about to open, the main window included. wxID_NONE lets it open
    // as usual; another value becomes the result of ShowModal without the dialog being shown.
    int Enter(wxDialog* dialog) override {
        if (auto* proxy = dynamic_cast<vl::CProxyDlg*>(dialog)) {
            opened = true;
            owner = proxy->GetParent();
            return wxID_CANCEL;
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
    bool opened = false;
    wxWindow* owner = nullptr;
};

TEST_F(WindowStates, SetupProxyOpensTheDialogOverTheWindowAndChangesNothing) {
    InstallVellacor();
    vl::CUpdaterDlg dialog(Link());
    ProxyDialogWatch watch;
    watch.Register();
    RunModal(dialog, [&] {
        // Taken before the click, so the comparison holds the window to its own earlier state and
        // not to a fixed row.
        const Buttons before = ReadButtons(dialog);
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_SETUP_PROXY)));
        EXPECT_TRUE(watch.opened);
        EXPECT_EQ(watch.owner, &dialog);
        EXPECT_EQ(ReadButtons(dialog), before);
        EXPECT_TRUE(dialog.m_bReady);
        dialog.EndModal(wxID_CANCEL);
    });
}

}  // namespace
}  // namespace vltest
