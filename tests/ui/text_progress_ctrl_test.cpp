// The text progress bar drawn into a bitmap: the filled part and the rest,
// the text centred over both in two colours, "&" drawn as written, and a
// text too long for the bar cut with an ellipsis.
#include "ui/text_progress_ctrl.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vltest {
namespace {

int Distance(const wxColour& a, unsigned char r, unsigned char g, unsigned char b) {
    return std::abs(a.Red() - r) + std::abs(a.Green() - g) + std::abs(a.Blue() - b);
}

class TextProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "host");
        bar_ = new vl::CTextProgressCtrl(frame_, 1000, wxPoint(0, 0), kSize);
    }
    void TearDown() override { frame_->Destroy(); }

    wxImage Render() const {
        wxBitmap bitmap(kSize.x, kSize.y, 24);
        {
            wxMemoryDC dc(bitmap);
            bar_->Draw(dc, kSize);
        }
        return bitmap.ConvertToImage();
    }

    const wxSize kSize{300, 24};
    wxFrame* frame_ = nullptr;
    vl::CTextProgressCtrl* bar_ = nullptr;
};

TEST_F(TextProgress, TextIsCentredOverBothPartsInTwoColoursWithItsAmpersand) {
    ASSERT_GT(Distance(bar_->BarTextColour(), bar_->BarColour().Red(), bar_->BarColour().Green(),
                       bar_->BarColour().Blue()),
              100);
    ASSERT_GT(Distance(bar_->EmptyTextColour(), bar_->EmptyColour().Red(),
                       bar_->EmptyColour().Green(), bar_->EmptyColour().Blue()),
              100);
    bar_->SetRange32(0, 200);
    bar_->SetPos(100);
    const wxString text = "Data\\a&b.bin (100/200)";
    bar_->SetLabel(text);
    const wxImage image = Render();
    const int filled = 1 + bar_->FilledWidth(kSize.x - 2);  // inside the one-pixel border

    EXPECT_LT(
        Distance(bar_->BarColour(), image.GetRed(3, 2), image.GetGreen(3, 2), image.GetBlue(3, 2)),
        10);
    EXPECT_LT(Distance(bar_->EmptyColour(), image.GetRed(kSize.x - 4, 2),
                       image.GetGreen(kSize.x - 4, 2), image.GetBlue(kSize.x - 4, 2)),
              10);

    // Text pixels: those far from the colour of the part they lie on.
    int left = kSize.x, right = -1;
    bool barText = false, emptyText = false;
    for (int x = 1; x < kSize.x - 1; ++x) {
        for (int y = 1; y < kSize.y - 1; ++y) {
            const unsigned char r = image.GetRed(x, y), g = image.GetGreen(x, y),
                                b = image.GetBlue(x, y);
            const bool onBar = x < filled;
            const wxColour ground = onBar ? bar_->BarColour() : bar_->EmptyColour();
            if (Distance(ground, r, g, b) < 60) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            if (onBar && Distance(bar_->BarTextColour(), r, g, b) < 60) barText = true;
            if (!onBar && Distance(bar_->EmptyTextColour(), r, g, b) < 60) emptyText = true;
        }
    }
    EXPECT_TRUE(barText) << "no text in the bar's text colour over the filled part";
    EXPECT_TRUE(emptyText) << "no text in the other text colour over the rest";
    EXPECT_NEAR((left + right) / 2.0, kSize.x / 2.0, 3);

    wxMemoryDC measure;
    measure.SetFont(bar_->GetFont());
    EXPECT_NEAR(right - left + 1, measure.GetTextExtent(text).x, 3)
        << "drawn narrower or wider than the text with its \"&\"";
}

TEST_F(TextProgress, TooLongATextEndsInAnEllipsisWithinTheBar) {
    const wxString text = "Some\\very\\deep\\folder\\with\\a\\file\\name.bin (123456/7890123)";
    bar_->SetLabel(text);
    wxMemoryDC dc;
    dc.SetFont(bar_->GetFont());
    const wxString shown = bar_->DisplayedText(dc, 120);
    EXPECT_TRUE(shown.EndsWith("...") || shown.EndsWith(wxString::FromUTF8("\xE2\x80\xA6")))
        << shown.utf8_string();
    EXPECT_TRUE(text.StartsWith(shown.substr(0, 4)));
    EXPECT_LE(dc.GetTextExtent(shown).x, 120);
    EXPECT_EQ(bar_->DisplayedText(dc, 2000), text);
}

TEST_F(TextProgress, PositionStaysWithinTheRange) {
    struct Step {
        int low, high;  // a new range, or none when low > high
        int pos;        // a new position, or none when negative
        int expected;
    };
    const Step steps[] = {{1, 0, 150, 100},    {1, 0, 40, 40}, {0, 10, -1, 10},
                          {0, 1000, 500, 500}, {1, 0, 5, 5},   {0, 0, 7, 0}};
    for (const Step& s : steps) {
        if (s.low <= s.high) bar_->SetRange32(s.low, s.high);
        if (s.pos >= 0) bar_->SetPos(s.pos);
        EXPECT_EQ(bar_->GetPos(), s.expected);
    }
    EXPECT_EQ(bar_->FilledWidth(100), 0);  // an empty range fills nothing
}

}  // namespace
}  // namespace vltest
