// The text of the server's small control files (the patch index, a rollout
// file): lines ended by LF (a CR before it is passed over), fields split at
// single blanks, digests as the manifest writes them. Pure functions.
#pragma once

#include <string_view>
#include <vector>

namespace vl {

// The lines of the text, without their ends; a last line without LF counts.
std::vector<std::string_view> ControlLines(std::string_view text);

// The line's fields, split at single blanks; an empty field (two blanks, a
// blank at either end) makes the line malformed, so it is kept as empty.
std::vector<std::string_view> ControlFields(std::string_view line);

// 32 lowercase hexadecimal digits.
bool IsDigestText(std::string_view text);

}  // namespace vl
