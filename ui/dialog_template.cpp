/*
 * Builds a dialog from a table of rows measured in dialog units. CreateFromTemplate creates the
 * window, sets its font and client size, then walks the rows once, has CreateControl make each
 * control and ties a label to the field right after it. The font comes before any conversion,
 * since a dialog unit is a fraction of that font's character size. Row order matters beyond looks:
 * moving a row changes the tab order and can part a field from its label.
 */
#include "ui/dialog_template.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <iterator>

#include "ui/accessible.h"
#include "ui/resource.h"
#include "ui/text_progress_ctrl.h"
#include "ui/window_rules.h"
#include "ui/wx_text.h"

namespace vl {

namespace {

using K = ControlKind;

// Update ends at 270 + 47 = 317 across and 54 + 14 = 68 down, which leaves a margin of 3 within
// the 320 by 71 of kUpdaterDialogTemplate; a control placed further out needs that size raised
// too.
constexpr ControlTemplate kUpdaterControls[] = {
    {IDC_PROGRESS_TOTAL, K::ProgressBar, u"", 3, 17, 314, 15, false},
    {IDC_STATUS, K::CentredText, u"", 3, 4, 314, 8, false},
    {IDC_PROGRESS_FILE, K::ProgressBar, u"", 3, 35, 314, 15, false},
    {IDC_UPDATE, K::PushButton, u"Update", 270, 54, 47, 14, false},
    {IDC_ABORT, K::PushButton, u"Abort", 166, 54, 47, 14, true},
    {IDC_VERIFY, K::PushButton, u"Verify", 218, 54, 47, 14, false},
    {IDC_START, K::PushButton, u"Start Vellacor", 3, 54, 68, 14, false},
    {IDC_SETUP_PROXY, K::PushButton, u"Setup Proxy", 76, 54, 52, 14, false},
};

// Each label comes right before its field: the field it labels, as a
// dialog's static text labels the next control in tab order.
constexpr ControlTemplate kProxyControls[] = {
    {wxID_OK, K::DefPushButton, u"OK", 144, 107, 50, 14, false},
    {wxID_CANCEL, K::PushButton, u"Cancel", 91, 107, 50, 14, false},
    {wxID_ANY, K::RightText, u"Proxy type:", 41, 5, 49, 8, false},
    {IDC_PROXY_TYPE, K::DropDownList, u"", 93, 3, 52, 111, false},
    {wxID_ANY, K::GroupBox, u"Proxy Settings", 3, 19, 191, 81, false},
    {wxID_ANY, K::RightText, u"Address:", 7, 34, 39, 8, false},
    {IDC_PROXY_ADDRESS, K::Edit, u"", 49, 32, 138, 13, false},
    {wxID_ANY, K::RightText, u"Port:", 7, 50, 39, 8, false},
    {IDC_PROXY_PORT, K::NumberEdit, u"", 49, 48, 46, 13, false},
    {wxID_ANY, K::RightText, u"Username:", 7, 66, 39, 8, false},
    {IDC_PROXY_USER, K::Edit, u"", 49, 64, 138, 13, false},
    {wxID_ANY, K::RightText, u"Password:", 7, 82, 39, 8, false},
    {IDC_PROXY_PASSWORD, K::PasswordEdit, u"", 49, 80, 138, 13, false},
};

// The dialog owns the new control and deletes it with itself.
wxWindow* CreateControl(wxDialog* dialog, const ControlTemplate& c) {
    const wxPoint pos = dialog->ConvertDialogToPixels(wxPoint(c.x, c.y));
    const wxSize size = dialog->ConvertDialogToPixels(wxSize(c.cx, c.cy));
    const wxString text = ToWx(c.text);
    switch (c.kind) {
        case K::ProgressBar: {
            auto* bar = new CTextProgressCtrl(dialog, c.id, pos, size);
            // A bar's row has no text, so its spoken name follows from its id; any id but
            // IDC_PROGRESS_TOTAL gets the file bar's name.
            ExposeAsProgressBar(bar,
                                ToWx(c.id == IDC_PROGRESS_TOTAL ? kTotalBarName : kFileBarName));
            return bar;
        }
        case K::CentredText:
            // Without wxST_NO_AUTORESIZE a new label text would resize the control, and it would
            // lose the width it is centred in.
            return new wxStaticText(dialog, c.id, text, pos, size,
                                    wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        case K::RightText:
            return new wxStaticText(dialog, c.id, text, pos, size,
                                    wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
        case K::GroupBox:
            return new wxStaticBox(dialog, c.id, text, pos, size);
        case K::PushButton:
            return new wxButton(dialog, c.id, text, pos, size);
        case K::DefPushButton: {
            auto* button = new wxButton(dialog, c.id, text, pos, size);
            button->SetDefault();
            return button;
        }
        case K::DropDownList:
            // The template's height is that of the open list; the closed box
            // keeps its own.
            return new wxChoice(dialog, c.id, pos, wxSize(size.x, -1));
        case K::Edit:
            return new wxTextCtrl(dialog, c.id, wxString(), pos, size);
        case K::NumberEdit:
            // The filter looks at characters, not at the number, so 99999 passes; with no variable
            // given, the validator copies nothing to or from the field.
            return new wxTextCtrl(dialog, c.id, wxString(), pos, size, 0,
                                  wxTextValidator(wxFILTER_DIGITS));
        case K::PasswordEdit:
            return new wxTextCtrl(dialog, c.id, wxString(), pos, size, wxTE_PASSWORD);
    }
    // The switch has no default, so a compiler can warn of a kind without a case.
    return nullptr;
}

bool IsLabel(ControlKind kind) { return kind == K::RightText; }

bool IsField(ControlKind kind) {
    return kind == K::DropDownList || kind == K::Edit || kind == K::NumberEdit ||
           kind == K::PasswordEdit;
}

}  // namespace

const DialogTemplate kUpdaterDialogTemplate{u"Vellacor Updater", 320, 71, kUpdaterControls};
const DialogTemplate kProxyDialogTemplate{u"Proxy Setup", 197, 124, kProxyControls};

wxFont DialogFont() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT); }

bool CreateFromTemplate(wxDialog* dialog, wxWindow* parent, const DialogTemplate& t, long style) {
    if (!dialog->Create(parent, wxID_ANY, ToWx(t.caption), wxDefaultPosition, wxDefaultSize,
                        style)) {
        return false;
    }
    dialog->SetFont(DialogFont());
    dialog->SetClientSize(dialog->ConvertDialogToPixels(wxSize(t.cx, t.cy)));
    const ControlTemplate* previous = nullptr;
    wxWindow* previousControl = nullptr;
    for (const ControlTemplate& c : t.controls) {
        wxWindow* control = CreateControl(dialog, c);
        if (control != nullptr && c.disabled) control->Disable();
        // Both previous pointers are set together, so the test of previousControl also covers the
        // read of previous->kind. The pair must be adjacent: "Address:" names IDC_PROXY_ADDRESS,
        // while the group box between the drop-down list and "Address:" takes part in no pair.
        if (control != nullptr && previousControl != nullptr && IsLabel(previous->kind) &&
            IsField(c.kind)) {
            LabelField(previousControl, control);
        }
        previous = &c;
        previousControl = control;
    }
    return true;
}

}  // namespace vl
