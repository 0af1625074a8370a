// Files through CreateFileW, whose share modes are the sharing rules
// themselves. The File object keeps a C run-time descriptor that owns the
// handle, so that its layout is the same on every platform.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "platform/folder_walk_win.h"
#include "platform/path.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int Adopt(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

}  // namespace

namespace {

HANDLE OpenWriter(std::u16string_view path, bool keepContent) {
    if (path.empty()) return INVALID_HANDLE_VALUE;
    // Readers may look on (the log is read while it is written), but a
    // reader of ours asks to share reading only, which a writer refuses.
    if (!IsAbsoluteWinPath(path) && !FoldersArePlain(path, false)) return INVALID_HANDLE_VALUE;
    // The link itself is opened, never what it names, and refused; the file
    // is emptied only once it is ours alone. FILE_SHARE_DELETE lets the
    // writer's own process place the file it still holds (a staged download
    // is renamed before it is closed); another process of ours renames only
    // what it created itself, which this open keeps it from.
    HANDLE handle = CreateFileW(
        WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER zero{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        !(keepContent ? SetFilePointerEx(handle, zero, nullptr, FILE_END) : SetEndOfFile(handle))) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

File File::CreateAlways(std::u16string_view path) {
    HANDLE handle = OpenWriter(path, false);
    return handle == INVALID_HANDLE_VALUE ? File() : File(Adopt(handle, _O_WRONLY | _O_BINARY));
}

File File::OpenToContinue(std::u16string_view path) {
    HANDLE handle = OpenWriter(path, true);
    return handle == INVALID_HANDLE_VALUE ? File() : File(Adopt(handle, _O_WRONLY | _O_BINARY));
}

File File::OpenForReading(std::u16string_view path) {
    if (path.empty()) return File();
    // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, so folders fail here.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return NothingAt();
    }
    return File(Adopt(handle, _O_RDONLY | _O_BINARY));
}

bool File::Write(const void* data, size_t size, size_t* written) const {
    *written = 0;
    if (fd_ < 0) return false;
    const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(HandleOf(fd_), data, piece, &n, nullptr)) {
        NoteFailure(IsDiskFull(GetLastError()));
        return false;
    }
    *written = n;
    return true;
}

bool File::Read(void* data, size_t size, size_t* got) const {
    *got = 0;
    if (fd_ < 0) return false;
    auto* p = static_cast<char*>(data);
    while (*got < size) {
        const size_t left = size - *got;
        const DWORD piece = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(HandleOf(fd_), p + *got, piece, &n, nullptr)) return false;
        if (n == 0) break;
        *got += n;
    }
    return true;
}

bool File::GetSize(std::uint64_t* size) const {
    LARGE_INTEGER value{};
    if (fd_ < 0 || !GetFileSizeEx(HandleOf(fd_), &value)) return false;
    *size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool File::Empty() const {
    LARGE_INTEGER zero{};
    return fd_ >= 0 && SetFilePointerEx(HandleOf(fd_), zero, nullptr, FILE_BEGIN) &&
           SetEndOfFile(HandleOf(fd_));
}

bool File::FlushToDisk() const {
    if (fd_ < 0) return false;
    if (FlushFileBuffers(HandleOf(fd_)) != 0) return true;
    NoteFailure(IsDiskFull(GetLastError()));
    return false;
}

void File::StartFlush(std::uint64_t /*from*/, std::uint64_t /*length*/) const {}

// The handle shares reading from the start: only writers are kept out. Its
// write access stays, so only readers that share writing (a C stream) get in.
bool File::AllowReaders() const { return fd_ >= 0; }

void File::Close() {
    if (fd_ >= 0) {
        _close(fd_);
        fd_ = -1;
    }
}

FILE* OpenStdioFile(std::u16string_view path, const char* mode) {
    if (path.empty() || IsFolder(path)) return nullptr;
    std::wstring wideMode;
    for (const char* p = mode; *p != '\0'; ++p) wideMode += static_cast<wchar_t>(*p);
    // Not inherited: processes are started without handle inheritance.
    return _wfopen(WidePath(path).c_str(), wideMode.c_str());
}

bool FlushStreamToDisk(FILE* file) {
    return std::fflush(file) == 0 && FlushFileBuffers(HandleOf(_fileno(file))) != 0;
}

// The system writes a folder's entries through with the rename itself
// (MOVEFILE_WRITE_THROUGH); there is no folder handle to flush.
void FlushFolderToDisk(std::u16string_view) {}

bool WorkingFolderTakesFiles() {
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(L".", L"vlp", 0, name) == 0) return false;
    DeleteFileW(name);
    return true;
}

}  // namespace platform
