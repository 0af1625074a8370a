// Listing the files below the working directory (the program folder), for
// removing what earlier runs left there. Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Every regular file below the working directory, as a relative path with
// "\" between names, in no particular order. Links (and reparse points) are
// neither followed nor listed; a folder that cannot be opened is skipped, and
// so is a name that this program could not name again.
std::vector<std::u16string> ListFilesInside();

}  // namespace platform
