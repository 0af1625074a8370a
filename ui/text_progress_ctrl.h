// A progress bar that carries a text: it takes a range and a position, as
// PBM_SETRANGE32 and PBM_SETPOS, and draws its text over the bar, centred on
// one line, as written (an "&" is just a character), cut with an ellipsis
// when too long, in one colour over the filled part and another over the
// rest. It draws itself in every look. Window's thread only.
#pragma once

#include <wx/control.h>
#include <wx/dc.h>

namespace vl {

class CTextProgressCtrl : public wxControl {
  public:
    CTextProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    // PBM_SETRANGE32: the range from low to high; the position is kept
    // within it.
    void SetRange32(int low, int high);
    // PBM_SETPOS: returns the previous position. A position outside the range
    // becomes its nearer end, as with the system's own bar.
    int SetPos(int pos);

    int GetLow() const { return m_nLow; }
    int GetHigh() const { return m_nHigh; }
    int GetPos() const { return m_nPos; }

    // The window text, exactly as given.
    void SetLabel(const wxString& text) override;
    wxString GetLabel() const override { return m_strText; }

    // Draws the whole control into the device context, the size given.
    void Draw(wxDC& dc, const wxSize& size) const;

    // The text as drawn into the width: cut with an ellipsis when too long.
    wxString DisplayedText(const wxDC& dc, int width) const;

    // The width of the filled part for a bar of the width.
    int FilledWidth(int width) const;

    // The colours: filled part, rest, text over each.
    wxColour BarColour() const;
    wxColour EmptyColour() const;
    wxColour BarTextColour() const;
    wxColour EmptyTextColour() const;

    bool AcceptsFocus() const override { return false; }

  protected:
    wxSize DoGetBestSize() const override;

  private:
    void OnPaint(wxPaintEvent& event);
    // What a screen reader reads follows what is drawn.
    void ShowValue();

    int m_nLow = 0;
    int m_nHigh = 100;
    int m_nPos = 0;
    wxString m_strText;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace vl
