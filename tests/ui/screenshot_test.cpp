// Pictures for people: the main window during a run and the proxy dialog,
// taken from the test display with ImageMagick's import into
// <build>/screenshots/ (never into the sources). Each picture is read back
// to check that it shows what it should where it should.
#include <sys/stat.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "ui/proxy_dlg.h"
#include "window_test.h"

namespace vltest {
namespace {

const std::string kFolder = VL_BUILD_DIR "/screenshots";

// Takes the whole screen while the window keeps handling its messages.
bool TakeScreenshot(const std::string& name) {
    mkdir(kFolder.c_str(), 0755);
    RunOptions options;
    options.argv = {"import", "-window", "root", kFolder + "/" + name};
    SpawnedProcess import = Spawn(options);
    if (!import.startError().empty()) return false;
    if (!PumpUntil([&] { return !import.Running(); }, 30s)) return false;
    return import.Wait(1s) == 0;
}

int Distance(const wxImage& image, wxPoint at, const wxColour& colour) {
    return std::abs(image.GetRed(at.x, at.y) - colour.Red()) +
           std::abs(image.GetGreen(at.x, at.y) - colour.Green()) +
           std::abs(image.GetBlue(at.x, at.y) - colour.Blue());
}

class Screenshot : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler);
    }
};

TEST_F(Screenshot, MainWindowDuringARun) {
    prog_.WriteFile("Vellacor.exe", "old build");
    NginxOptions options;
    options.limitRate = 32 * 1024;
    StartServer(options);
    if (IsSkipped()) return;
    Publish(
        {{"Vellacor.exe", std::string(320 << 10, 'v')}, {"Data\\Sounds & Music\\theme.ogg", "x"}});

    vl::CUpdaterDlg dialog(Link());
    RunModal(dialog, [&] {
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_UPDATE)));
        // Past the middle, so that the text lies over both parts of the bar.
        ASSERT_TRUE(PumpUntil([&] { return dialog.m_progressFile->GetPos() > 176 << 10; }, 30s));
        PumpFor(200ms);
        ASSERT_TRUE(TakeScreenshot("main_window_running.png"));

        wxImage shot(kFolder + "/main_window_running.png", wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(shot.IsOk());
        const wxRect bar = dialog.m_progressFile->GetScreenRect();
        EXPECT_LT(
            Distance(shot, bar.GetTopLeft() + wxPoint(3, 2), dialog.m_progressFile->BarColour()),
            30)
            << "the lower bar's filled part is not on the screen";
        EXPECT_LT(Distance(shot, bar.GetTopRight() + wxPoint(-3, 2),
                           dialog.m_progressFile->EmptyColour()),
                  30);
        ASSERT_TRUE(Click(dialog.FindWindow(vl::IDC_ABORT), 30s));
        dialog.EndModal(wxID_CANCEL);
    });
}

TEST_F(Screenshot, ProxyDialog) {
    vl::CProxyDlg dialog;
    RunModal(dialog, [&] {
        dialog.m_cbType->SetSelection(1);
        for (auto [id, text] :
             {std::pair{vl::IDC_PROXY_ADDRESS, "proxy.example.net"},
              std::pair{vl::IDC_PROXY_USER, "anna"}, std::pair{vl::IDC_PROXY_PASSWORD, "secret"}}) {
            dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id))->SetValue(text);
        }
        PumpFor(300ms);
        ASSERT_TRUE(TakeScreenshot("proxy_dialog.png"));
        wxImage shot(kFolder + "/proxy_dialog.png", wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(shot.IsOk());
        const wxRect ok = dialog.FindWindow(wxID_OK)->GetScreenRect();
        EXPECT_TRUE(wxRect(0, 0, shot.GetWidth(), shot.GetHeight()).Contains(ok));
        EXPECT_FALSE(Distance(shot, ok.GetTopLeft() + wxPoint(ok.width / 2, 1), *wxBLACK) < 30)
            << "no dialog where its OK button should be";
        dialog.EndModal(wxID_CANCEL);
    });
}

}  // namespace
}  // namespace vltest
