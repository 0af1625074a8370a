/*
 * Turns slashes into backslashes and enters the folder; an empty name fails before the system is
 * asked.
 */
#include <windows.h>

#include "platform/wide_win.h"
#include "platform/working_directory.h"

namespace platform {

bool SetWorkingDirectory(std::u16string_view folder) {
    return !folder.empty() && SetCurrentDirectoryW(WidePath(folder).c_str()) != 0;
}

}  // namespace platform
