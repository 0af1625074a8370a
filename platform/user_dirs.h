// Per-user folders.
#pragma once

#include <string>

namespace platform {

// The folder that holds this user's named objects: $XDG_RUNTIME_DIR when it is
// a folder of this user that nobody else can enter, else a private 0700 folder
// under /tmp named by the user id. Empty when neither can be had safely.
std::string RuntimeObjectFolder();

// The folder for this program's per-user settings and keys:
// $XDG_CONFIG_HOME/vellacor, else ~/.config/vellacor. Created 0700 when
// missing. Empty when it cannot be had safely.
std::string UserConfigFolder();

// Whether the path is a folder owned by this user that nobody else can write
// to, reached without a symbolic link at its last component.
bool IsPrivateFolder(const std::string& path);

}  // namespace platform
