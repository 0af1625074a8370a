// One whole interactive update: the window opens on a program folder that
// lacks files and holds an old one, the user clicks Update, nginx serves the
// release (one file slowly enough to watch), and the window ends reading
// "Vellacor has been successfully updated" with the folder equal to the
// release.
#include <set>
#include <string>

#include "window_test.h"

namespace vltest {
namespace {

using EndToEnd = WindowTest;

TEST_F(EndToEnd, UpdateBringsTheFolderToTheRelease) {
    const std::string slow(96 * 1024, 's');
    prog_.WriteFile("Vellacor.exe", "old build");
    prog_.WriteFile("Docs/readme.txt", "current text");
    NginxOptions options;
    options.limitRate = 64 * 1024;
    StartServer(options);
    if (IsSkipped()) return;
    Publish({{"Vellacor.exe", "new build"},
             {"Docs\\readme.txt", "current text"},
             {"Data\\with blank.bin", "spaces travel as %20"},
             {"Data\\slow.bin", slow}});

    vl::CUpdaterDlg dialog(Link());
    std::set<std::string> lowerTexts;
    RunModal(dialog, [&] {
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_UPDATE)));
        ASSERT_TRUE(PumpUntil([&] {
            lowerTexts.insert(Label(dialog, vl::IDC_PROGRESS_FILE));
            return StatusText(dialog) == "Vellacor has been successfully updated";
        })) << "status: "
            << StatusText(dialog);
        EXPECT_EQ(ReadButtons(dialog), ReadyButtons(true));
        EXPECT_EQ(Label(dialog, vl::IDC_PROGRESS_TOTAL), "");
        EXPECT_EQ(Label(dialog, vl::IDC_PROGRESS_FILE), "");
        // Four lines, all dealt with.
        EXPECT_EQ(dialog.m_nTotal, 4);
        EXPECT_EQ(dialog.m_nDone, 4);
        dialog.EndModal(wxID_CANCEL);
    });

    bool sawBytes = false;
    for (const std::string& text : lowerTexts) {
        if (text.rfind("Data\\slow.bin (", 0) == 0 && text.find("/98304)") != std::string::npos) {
            sawBytes = true;
        }
    }
    EXPECT_TRUE(sawBytes) << "the lower bar never showed the slow file's bytes";
    EXPECT_EQ(ProgramFile("Vellacor.exe"), "new build");
    EXPECT_EQ(ProgramFile("Docs/readme.txt"), "current text");
    EXPECT_EQ(ProgramFile("Data/with blank.bin"), "spaces travel as %20");
    EXPECT_EQ(ProgramFile("Data/slow.bin"), slow);
    EXPECT_EQ(server_.AccessLog().find("readme.txt"), std::string::npos)
        << "a current file was fetched again";
}

}  // namespace
}  // namespace vltest
