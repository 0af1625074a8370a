// For the Windows backends only: walking a path relative to the working
// directory one component at a time, so that no reparse point (a symbolic
// link or a junction) among its folders is passed through.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether the path is absolute (a drive, a root or a "\\" prefix): such a
// path is the system's and is not walked.
bool IsAbsoluteWinPath(std::u16string_view path);

// Whether every existing folder of the relative path before its last
// component is a plain folder (no reparse point, no file). With create,
// missing folders are made on the way; without, a missing one ends the walk.
bool FoldersArePlain(std::u16string_view relativePath, bool create);

}  // namespace platform
