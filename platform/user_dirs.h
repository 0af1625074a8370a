// Per-user folders. May be called from any thread.
#pragma once

#include <string>

namespace platform {

// The folder that holds this user's named objects, in this order:
// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else can
// enter; else a private folder under the user's home (~/.cache/vellacor/
// run-<host>), every folder on the way owned by this user or root and closed
// to others' writes; else a private 0700 folder under /tmp named by the user
// id. Another user can pre-create the /tmp name, so it comes last: such a
// name is refused, never used. Empty when none of them can be had safely.
std::string RuntimeObjectFolder();

// The folder for this program's per-user settings and keys:
// $XDG_CONFIG_HOME/vellacor, else ~/.config/vellacor. The folders on the way
// are created when missing (the last one 0700); only the last one must be
// private. Empty when it cannot be had safely.
std::string UserConfigFolder();

// Whether the path is a folder owned by this user that nobody else can
// enter, reached without a symbolic link at its last component.
bool IsPrivateFolder(const std::string& path);

}  // namespace platform
