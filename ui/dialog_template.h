// The two dialog templates: each control's number, kind, text, position and
// size in dialog units, in template order, which is also the tab order. The
// dialog units follow the dialog's font (a quarter of its average character
// width across, an eighth of its height down), so the layout keeps its
// proportions with whatever font the desktop uses.
#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <span>

namespace vl {

enum class ControlKind {
    ProgressBar,  // text progress bar, bordered
    CentredText,  // static text, centred
    RightText,    // static text, right-aligned
    GroupBox,
    PushButton,
    DefPushButton,  // the default push button
    DropDownList,   // a combo box whose list is the only choice
    Edit,
    NumberEdit,    // only digits can be typed
    PasswordEdit,  // the characters are masked
};

struct ControlTemplate {
    int id;  // wxID_ANY for labels nobody addresses
    ControlKind kind;
    const char16_t* text;
    int x, y, cx, cy;  // dialog units
    bool disabled;
};

struct DialogTemplate {
    const char16_t* caption;
    int cx, cy;  // client area, dialog units
    std::span<const ControlTemplate> controls;
};

// Template 102: the main window.
extern const DialogTemplate kUpdaterDialogTemplate;
// Template 129: the proxy dialog.
extern const DialogTemplate kProxyDialogTemplate;

// The dialog's font: the desktop's own font for dialogs.
wxFont DialogFont();

// Creates the dialog window with the caption and style, sizes its client area
// and creates the controls in template order.
bool CreateFromTemplate(wxDialog* dialog, wxWindow* parent, const DialogTemplate& dialogTemplate,
                        long style);

}  // namespace vl
