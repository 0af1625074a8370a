// The process's working directory, against which the updater names the
// program folder's files. Main thread, before other threads start.
#pragma once

#include <string_view>

namespace platform {

// SetCurrentDirectoryW. False when the folder cannot be entered.
bool SetWorkingDirectory(std::u16string_view folder);

}  // namespace platform
