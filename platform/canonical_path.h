// Inside platform/ only: the part of CanonicalizePath (platform/path.h) that
// is the same on every system. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool IsPathSeparator(char16_t c);  // "/" or "\"

// `prefix` (a drive, or nothing) kept as it is, then `rest` with "." and ".."
// resolved, its parts joined by `separator`; "." for a path that resolves to
// nothing. A ".." at the root stays at the root.
std::u16string CanonicalPathAfter(std::u16string_view prefix, std::u16string_view rest,
                                  char16_t separator);

}  // namespace platform
