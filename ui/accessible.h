// What a screen reader learns of the window's controls where the toolkit
// tells it too little: the text progress bars as progress bars with a name,
// a value and a text, and each field of a dialog labelled by its label.
// Linux: GTK's accessibility (ATK), which the desktop's AT-SPI bridge
// publishes. Window's thread only.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

namespace vl {

// Makes the control answer as a progress bar named `name`.
void ExposeAsProgressBar(wxWindow* bar, const wxString& name);

// The bar's value (its position within low..high) and text as a screen
// reader reads them; listeners learn of the change.
void ShowProgressValue(wxWindow* bar, int low, int high, int pos, const wxString& text);

// Makes `label` the label of `field`: the field's name and its labelled-by
// relation. The label's text loses a trailing colon and its "&".
void LabelField(wxWindow* label, wxWindow* field);

}  // namespace vl
