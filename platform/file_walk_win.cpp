/*
 * Walks the tree depth first by path, with one search handle open per level; the growing folder
 * prefix serves both the search pattern and the listed name.
 */
#include <windows.h>

#include "platform/file_walk.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

void ListFolder(const std::wstring& folder, std::vector<std::u16string>* files) {
    WIN32_FIND_DATAW found;
    // An empty folder gives the pattern "*", the working directory itself; "a\" gives "a\*".
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        // A junction carries the directory attribute too, so this test must come before the one
        // that descends.
        if (name == L"." || name == L".." ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            continue;
        }
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ListFolder(folder + name + L"\\", files);
        } else {
            files->push_back(FromWide(folder + name));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::vector<std::u16string> ListFilesInside() {
    std::vector<std::u16string> files;
    ListFolder(L"", &files);
    return files;
}

}  // namespace platform
