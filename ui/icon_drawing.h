// Icon 128, the program's own: a blue tile with a white arrow coming down
// into a tray, drawn at each size so every size is sharp. Without any
// toolkit: the wx window and the generator of the Windows icon resource both
// draw it from here. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace vl {

// The sizes the icon comes in, in pixels.
inline constexpr int kIconSizes[] = {16, 24, 32, 48};

// The icon at one size: straight (not premultiplied) RGBA, rows from the top.
std::vector<std::uint8_t> DrawUpdaterIconRgba(int size);

}  // namespace vl
