// Paths and folders. Relative paths inside the program (the manifest's, and
// the program's own names such as "Config\Update.ini") use "\" as separator;
// this layer turns their "\" into "/" where it touches the file system. A
// folder the system gave (the program folder) is never rewritten: its name
// may hold "\", quotes or tabs. Absolute paths are therefore built with
// JoinPath, never by appending "\" and a name. All functions may be called
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Remembers the running executable's full path. Called once by main() before
// anything else: after a self-replacement the file at that path is the new
// executable, and the kernel's own link would follow the renamed old one.
void CaptureModulePath();

// For tests: the program behaves as if its executable lay at this path.
void OverrideModulePath(std::u16string path);

// The path captured at start-up (GetModuleFileNameW of the process).
const std::u16string& ModulePath();

// The path with its last component removed (PathRemoveFileSpecW): "/a/b" gives
// "/a", "/a" gives "/", "a" gives "".
std::u16string RemoveFileSpec(std::u16string_view path);

// The folder of the running executable, as the system names it.
std::u16string ModuleFolder();

// The folder followed by a relative path: the folder exactly as given, a
// separator, and the relative path with its "\" turned into the platform's
// separator. An empty relative path gives the folder itself.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view relative);

// The path with "." and ".." components resolved without touching the disk
// (PathCanonicalizeW); separators become "/". A ".." at the root stays at the
// root.
std::u16string CanonicalizePath(std::u16string_view path);

// The file-system form of a path, UTF-8. A relative path has its "\" turned
// into "/"; an absolute one is the system's (or JoinPath's) and is taken as
// it is.
std::string NativePath(std::u16string_view path);

// Creates a folder with every missing parent (SHCreateDirectory). True when
// the folder exists afterwards.
bool CreateFolderChain(std::u16string_view path);

// Creates one folder (CreateDirectoryW). False when it could not be created,
// also when it existed already.
bool CreateFolder(std::u16string_view path);

// Removes a folder that is empty (RemoveDirectoryW); a link of that name is
// not followed.
bool RemoveEmptyFolder(std::u16string_view path);

// Whether anything exists at the path (_waccess mode 0); folders count.
bool PathExists(std::u16string_view path);

// Whether the path can be read (_waccess mode 4).
bool PathReadable(std::u16string_view path);

// Whether the path names a folder.
bool IsFolder(std::u16string_view path);

// Renames a file; fails when the target exists (MoveFileW).
bool MoveFileNoReplace(std::u16string_view from, std::u16string_view to);

// Deletes a file (DeleteFileW).
bool DeleteFileAt(std::u16string_view path);

}  // namespace platform
