// The file operations that must not pass through a link: every folder of a
// relative path is looked at before the step (GetFileAttributesW, which
// reports a reparse point without following it).
#include <windows.h>

#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/folder_walk_win.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

constexpr DWORD kNotPlain = FILE_ATTRIBUTE_REPARSE_POINT;

bool IsReparsePoint(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotPlain) != 0;
}

// Both paths' folders plain: the rename neither reads nor writes through a link.
bool PlainFolders(std::u16string_view path) {
    return IsAbsoluteWinPath(path) || FoldersArePlain(path, false);
}

}  // namespace

bool IsAbsoluteWinPath(std::u16string_view path) {
    return (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) ||
           (path.size() >= 2 && path[1] == u':');
}

bool FoldersArePlain(std::u16string_view relativePath, bool create) {
    const std::wstring wide = WidePath(relativePath);
    for (size_t i = 0; i < wide.size(); ++i) {
        if (!IsSeparator(wide[i]) || i == 0) continue;
        const std::wstring folder = wide.substr(0, i);
        if (create && !CreateDirectoryW(folder.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return !create;
        if ((attributes & kNotPlain) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return false;
        }
    }
    return true;
}

// Every call here opens what it needs by its path; nothing to keep.
KeptFolders::KeptFolders() = default;

KeptFolders::~KeptFolders() = default;

bool IsLinkOnPath(std::u16string_view relativePath) {
    return !FoldersArePlain(relativePath, false) || IsReparsePoint(WidePath(relativePath));
}

bool CreateFolderChainInside(std::u16string_view relativePath) {
    return FoldersArePlain(std::u16string(relativePath) + u"\\", true);
}

bool DeleteFileInside(std::u16string_view relativePath) {
    // A link as the last component is deleted itself, never what it names.
    return FoldersArePlain(relativePath, false) && DeleteFileW(WidePath(relativePath).c_str()) != 0;
}

bool MoveFileReplacing(std::u16string_view from, std::u16string_view to) {
    if (!PlainFolders(from) || !PlainFolders(to)) return false;
    const std::wstring target = WidePath(to);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (kNotPlain | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return false;
    }
    // Readers of ours open without FILE_SHARE_DELETE: while one holds the
    // target, the system refuses to replace it (a sharing violation).
    return MoveFileExW(WidePath(from).c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A running program can be renamed but neither deleted nor overwritten, so
// no rename can land on it: ReplaceFileW moves it to the backup name and the
// replacement into its place in one call, and gives the old file back when
// the second move fails.
bool SwapInReplacement(std::u16string_view current, std::u16string_view replacement,
                       std::u16string_view backup) {
    if (!PlainFolders(current) || !PlainFolders(replacement) || !PlainFolders(backup)) {
        return false;
    }
    const std::wstring currentName = WidePath(current);
    const std::wstring replacementName = WidePath(replacement);
    const std::wstring backupName = WidePath(backup);
    const DWORD attributes = GetFileAttributesW(currentName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return MoveFileExW(replacementName.c_str(), currentName.c_str(), MOVEFILE_WRITE_THROUGH) !=
               0;
    }
    if ((attributes & (kNotPlain | FILE_ATTRIBUTE_DIRECTORY)) != 0) return false;
    // An old backup still running cannot go; then there is no new backup
    // name either, and the swap fails with nothing changed.
    DeleteFileW(backupName.c_str());
    FaultPoint("swap-linked");
    if (ReplaceFileW(currentName.c_str(), replacementName.c_str(), backupName.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                     nullptr)) {
        return true;
    }
    // The old file went to the backup name and the replacement stayed where
    // it was: the old one goes back.
    if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        MoveFileExW(backupName.c_str(), currentName.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    return false;
}

}  // namespace platform
