/*
 * Keeps a range, a position and a text, and paints them as one bar with the text across it.
 * SetRange32, SetPos and SetLabel store the new state, ask for a repaint and pass the values on
 * through ShowValue; nothing is drawn until the paint event reaches OnPaint, which hands a
 * buffered device context to Draw. Draw changes none of that state: it takes the border between
 * the two colours from FilledWidth and the shortened text from DisplayedText.
 */
#include "ui/text_progress_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdint>

#include "ui/accessible.h"

namespace vl {

namespace {

constexpr int kTextMargin = 2;  // pixels kept free at both ends of the text

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                     const wxSize& size) {
    // The whole surface is painted here, so the toolkit need not clear it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size, wxBORDER_NONE);
}

void CTextProgressCtrl::SetRange32(int low, int high) {
    m_nLow = low;
    m_nHigh = high;
    // The upper bound is raised to low when the range is reversed, because std::clamp is undefined
    // if its bounds are crossed: low 10 and high 5 put the position at 10.
    m_nPos = std::clamp(m_nPos, m_nLow, std::max(m_nLow, m_nHigh));
    Refresh(false);
    ShowValue();
}

int CTextProgressCtrl::SetPos(int pos) {
    const int previous = m_nPos;
    m_nPos = std::clamp(pos, m_nLow, std::max(m_nLow, m_nHigh));
    if (m_nPos != previous) {
        Refresh(false);
        ShowValue();
    }
    return previous;
}

void CTextProgressCtrl::SetLabel(const wxString& text) {
    if (text == m_strText) return;
    m_strText = text;
    Refresh(false);
    ShowValue();
}

void CTextProgressCtrl::ShowValue() { ShowProgressValue(this, m_nLow, m_nHigh, m_nPos, m_strText); }

int CTextProgressCtrl::FilledWidth(int width) const {
    // 64 bits, as both the difference of two ints and the product below can overflow an int. An
    // empty or reversed range fills nothing, which also keeps zero out of the division. Range 0 to
    // 100, position 50 and width 98 give 49.
    const std::int64_t range = static_cast<std::int64_t>(m_nHigh) - m_nLow;
    if (range <= 0 || width <= 0) return 0;
    const std::int64_t done = static_cast<std::int64_t>(m_nPos) - m_nLow;
    return static_cast<int>(done * width / range);
}

wxString CTextProgressCtrl::DisplayedText(const wxDC& dc, int width) const {
    // No mnemonic processing: a file name may hold "&".
    return wxControl::Ellipsize(m_strText, dc, wxELLIPSIZE_END, width, wxELLIPSIZE_FLAGS_NONE);
}

wxColour CTextProgressCtrl::BarColour() const {
    return wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
}
wxColour CTextProgressCtrl::EmptyColour() const {
    return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
}
wxColour CTextProgressCtrl::BarTextColour() const {
    return wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
}
wxColour CTextProgressCtrl::EmptyTextColour() const {
    return wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
}

void CTextProgressCtrl::Draw(wxDC& dc, const wxSize& size) const {
    const wxRect all(wxPoint(0, 0), size);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(EmptyColour()));
    dc.DrawRectangle(all);

    wxRect inner = all;
    inner.Deflate(1);
    if (inner.width <= 0 || inner.height <= 0) return;
    const int filled = FilledWidth(inner.width);
    const wxRect bar(inner.x, inner.y, filled, inner.height);
    const wxRect rest(inner.x + filled, inner.y, inner.width - filled, inner.height);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(BarColour()));
    if (filled > 0) dc.DrawRectangle(bar);

    dc.SetFont(GetFont());
    const wxString text = DisplayedText(dc, inner.width - 2 * kTextMargin);
    if (text.empty()) return;
    const wxSize extent = dc.GetTextExtent(text);
    // Centred in the whole inner area, not in either part, so that both passes below put the
    // letters on the same pixels.
    const wxPoint at(inner.x + (inner.width - extent.x) / 2,
                     inner.y + (inner.height - extent.y) / 2);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    // The same text twice, each time clipped to one part of the bar.
    if (filled > 0) {
        // The clipper lifts its region at the end of the block; were it still set, the second
        // region would be intersected with it and the rest would get no text.
        wxDCClipper clip(dc, bar);
        dc.SetTextForeground(BarTextColour());
        dc.DrawText(text, at);
    }
    if (rest.width > 0) {
        wxDCClipper clip(dc, rest);
        dc.SetTextForeground(EmptyTextColour());
        dc.DrawText(text, at);
    }
}

wxSize CTextProgressCtrl::DoGetBestSize() const { return wxSize(100, GetCharHeight() + 6); }

void CTextProgressCtrl::OnPaint(wxPaintEvent&) {
    // This class requires the wxBG_STYLE_PAINT background style, which the constructor sets.
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

// clang-format off
wxBEGIN_EVENT_TABLE(CTextProgressCtrl, wxControl)
    EVT_PAINT(CTextProgressCtrl::OnPaint)
wxEND_EVENT_TABLE()

}  // namespace vl
// clang-format on
