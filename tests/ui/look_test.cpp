// How the two windows present themselves: title, size in dialog units, tab
// order, buttons, icon.
#include <wx/button.h>
#include <wx/choice.h>

#include <string>
#include <vector>

#include "runtime/revision.h"
#include "ui/native_window.h"
#include "ui/proxy_dlg.h"
#include "ui/updater_icon.h"
#include "window_test.h"

namespace vltest {
namespace {

// The ids of the children that can take the focus, in tab order.
std::vector<int> TabOrder(const wxWindow& dialog) {
    // The toolkit keeps children in tab order, so walking the list is enough. AcceptsFocus, unlike
    // IsFocusable, does not ask whether a child is shown and enabled, so a greyed button still
    // counts.
    std::vector<int> ids;
    for (const wxWindow* child : dialog.GetChildren()) {
        if (child->AcceptsFocus()) ids.push_back(child->GetId());
    }
    return ids;
}

using Look = WindowTest;

// The checks run inside the modal loop because focus and the native window id belong to a window
// that is really open.
TEST_F(Look, MainWindow) {
    vl::CUpdaterDlg dialog(Link());
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetTitle(), "Vellacor Updater r" VL_STRINGIZE(VL_REVISION));
        // Dialog units follow the font, so the pixel size is not fixed: with average characters 8
        // wide and 16 high, 320 by 71 units are 320*8/4 = 640 by 71*16/8 = 142 pixels.
        EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(320, 71)));
        EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));
        EXPECT_FALSE(dialog.HasFlag(wxMAXIMIZE_BOX));
        EXPECT_TRUE(dialog.HasFlag(wxMINIMIZE_BOX));
        EXPECT_EQ(TabOrder(dialog), (std::vector<int>{vl::IDC_UPDATE, vl::IDC_ABORT, vl::IDC_VERIFY,
                                                      vl::IDC_START, vl::IDC_SETUP_PROXY}));
        EXPECT_EQ(dialog.GetDefaultItem(), nullptr);
        EXPECT_EQ(wxWindow::FindFocus(), dialog.FindWindow(vl::IDC_UPDATE));
        for (int id : {vl::IDC_PROGRESS_TOTAL, vl::IDC_PROGRESS_FILE}) {
            const wxWindow* bar = dialog.FindWindow(id);
            EXPECT_TRUE(bar->IsShown());
            EXPECT_EQ(bar->GetSize().x, dialog.ConvertDialogToPixels(wxSize(314, 15)).x);
        }
        const wxIconBundle icons = dialog.GetIcons();
        // With the count equal and each listed size found below, the bundle holds no further
        // sizes.
        ASSERT_EQ(icons.GetIconCount(), std::size(vl::kIconSizes));
        for (int size : vl::kIconSizes) {
            // FALLBACK_NONE keeps a neighbouring or system size from standing in for a missing
            // one.
            EXPECT_EQ(icons.GetIcon(size, wxIconBundle::FALLBACK_NONE).GetWidth(), size);
        }
        // The record's slot holds the window's own X11 id.
        EXPECT_NE(slot_, 0u);
        // Equality alone would also hold for two zeros, hence the check before it.
        EXPECT_EQ(slot_, vl::NativeWindowId(&dialog));
        dialog.EndModal(wxID_CANCEL);
    });
}

TEST_F(Look, ProxyDialog) {
    vl::CProxyDlg dialog;
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetTitle(), "Proxy Setup");
        EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(197, 124)));
        EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
        EXPECT_FALSE(dialog.HasFlag(wxSYSTEM_MENU));
        // The buttons come before the fields, and OK has the focus at opening.
        EXPECT_EQ(TabOrder(dialog), (std::vector<int>{wxID_OK, wxID_CANCEL, vl::IDC_PROXY_TYPE,
                                                      vl::IDC_PROXY_ADDRESS, vl::IDC_PROXY_PORT,
                                                      vl::IDC_PROXY_USER, vl::IDC_PROXY_PASSWORD}));
        EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(wxID_OK));
        EXPECT_EQ(wxWindow::FindFocus(), dialog.FindWindow(wxID_OK));
        const auto* list = dynamic_cast<wxChoice*>(dialog.FindWindow(vl::IDC_PROXY_TYPE));
        // The cast also gives null when the id belongs to another kind of control; the calls below
        // need a real list.
        ASSERT_NE(list, nullptr);
        std::vector<std::string> items;
        for (const wxString& item : list->GetStrings()) items.push_back(item.utf8_string());
        // The order matters as much as the names, since the dialog's type is picked by index: 4 is
        // SOCKS5.
        EXPECT_EQ(items, (std::vector<std::string>{"None", "HTTP", "SOCKS4", "SOCKS4a", "SOCKS5"}));
        dialog.EndModal(wxID_CANCEL);
    });
}

TEST(UpdaterIcon, EachSizeIsDrawnForItsSizeWithClearCorners) {
    for (int size : vl::kIconSizes) {
        SCOPED_TRACE(size);
        const wxImage image = vl::DrawUpdaterIcon(size);
        ASSERT_EQ(image.GetWidth(), size);
        // Reading alpha from an image without an alpha channel is an error, so this has to stop
        // the test.
        ASSERT_TRUE(image.HasAlpha());
        EXPECT_EQ(image.GetAlpha(0, 0), 0);
        EXPECT_EQ(image.GetAlpha(size - 1, size - 1), 0);
        // The arrow's shaft, white and opaque, in the middle near the top.
        const int x = size / 2, y = size * 3 / 10;
        // The sample points scale with the size in whole pixels: at 32 the shaft is read at (16,
        // 9) and the tile at (6, 9). White would sum to 765, so the limit of 700 leaves room for a
        // slight tint.
        EXPECT_EQ(image.GetAlpha(x, y), 255);
        EXPECT_GT(image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y), 700);
        // The tile, blue, on the left of the shaft.
        EXPECT_GT(image.GetBlue(size / 5, y), image.GetRed(size / 5, y) + 60);
    }
}

}  // namespace
}  // namespace vltest
