/*
 * Changes the process's directory with chdir and reports any failure as false.
 */
#include <unistd.h>

#include "platform/path.h"
#include "platform/working_directory.h"

namespace platform {

bool SetWorkingDirectory(std::u16string_view folder) {
    return chdir(NativePath(folder).c_str()) == 0;
}

}  // namespace platform
