// ReplaceFileContent: the atomic rewrite of a settings file, with the two
// stored layouts it must keep working (a file that is a link, a read-only
// folder holding a writable file).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

std::wstring CompanionName(const std::wstring& target) {
    static unsigned counter = 0;
    const unsigned long tag =
        static_cast<unsigned long>(GetCurrentProcessId()) * 65536ul + ++counter + GetTickCount();
    return target + L".vltmp-" + std::to_wstring(tag);
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        DWORD n = 0;
        if (!WriteFile(handle, bytes.data() + done,
                       left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), &n, nullptr) ||
            n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// A settings file that the user made a link stays one: the content goes to
// the file it names, the companion beside that file.
std::wstring FinalName(HANDLE handle, const std::wstring& name) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (n == 0) return name;
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

// A folder where no companion can be made still gets the content, at the
// risk a rewrite in place always has.
bool RewriteInPlace(HANDLE target, std::string_view bytes) {
    LARGE_INTEGER zero{};
    return SetFilePointerEx(target, zero, nullptr, FILE_BEGIN) && WriteAll(target, bytes) &&
           SetEndOfFile(target) && FlushFileBuffers(target);
}

// Companions that a writer killed before its rename left beside the file.
// One still being written is open without delete sharing, so it stays.
void RemoveStaleCompanions(const std::wstring& target) {
    const std::wstring pattern = target + L".vltmp-*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const size_t slash = target.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
    // The pattern also matches short names; only the long name counts.
    const std::wstring prefix = target.substr(folder.size()) + L".vltmp-";
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                0 &&
            _wcsnicmp(found.cFileName, prefix.c_str(), prefix.size()) == 0) {
            DeleteFileW((folder + found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

bool ReplaceFileContent(std::u16string_view path, std::string_view bytes) {
    if (path.empty()) return false;
    std::wstring name = WidePath(path);
    // Nothing is written when the target cannot be opened for writing.
    HANDLE target = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (target != INVALID_HANDLE_VALUE && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        name = FinalName(target, name);
    }
    if (target != INVALID_HANDLE_VALUE) RemoveStaleCompanions(name);
    const std::wstring temp = CompanionName(name);
    HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const bool inPlace = target != INVALID_HANDLE_VALUE &&
                             GetLastError() == ERROR_ACCESS_DENIED && RewriteInPlace(target, bytes);
        if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
        return inPlace;
    }
    // The rename needs the target closed: our readers and writers are kept
    // out by the share modes of their own opens.
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
    // Without the flush a crash right after the rename could leave an empty file.
    bool ok = WriteAll(handle, bytes) && FlushFileBuffers(handle) != 0;
    ok = CloseHandle(handle) != 0 && ok;
    ok = ok && MoveFileExW(temp.c_str(), name.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace platform
