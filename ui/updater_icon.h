// Icon 128, the program's own: a blue tile with a white arrow coming down
// into a tray. Drawn here at each size, so every size is sharp.
#pragma once

#include <wx/iconbndl.h>
#include <wx/image.h>

namespace vl {

// The sizes the icon comes in, in pixels.
inline constexpr int kIconSizes[] = {16, 24, 32, 48};

// The icon at one size, with an alpha channel.
wxImage DrawUpdaterIcon(int size);

// All sizes, for the window's big and small icon alike.
wxIconBundle LoadUpdaterIcon();

}  // namespace vl
