// Icon 128 for the wx window, drawn at each size (see icon_drawing.h).
#pragma once

#include <wx/iconbndl.h>
#include <wx/image.h>

#include "ui/icon_drawing.h"

namespace vl {

// The icon at one size, with an alpha channel.
wxImage DrawUpdaterIcon(int size);

// All sizes, for the window's big and small icon alike.
wxIconBundle LoadUpdaterIcon();

}  // namespace vl
