// The names Windows takes for a device rather than a file in any folder:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9, whose
// digit may also be a superscript 1, 2 or 3; in any case of letters, with
// blanks after them and with any extension. The updater refuses such a name
// in a manifest and the publisher refuses to list one, by this one rule.
#pragma once

#include <string_view>

namespace vl {

// One name, without "\" or "/".
bool IsWindowsDeviceName(std::u16string_view name);

}  // namespace vl
