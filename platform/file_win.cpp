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
#include "platform/path.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int Adopt(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

std::wstring CompanionName(const std::wstring& target) {
    static unsigned counter = 0;
    const unsigned long tag =
        static_cast<unsigned long>(GetCurrentProcessId()) * 65536ul + ++counter + GetTickCount();
    return target + L".vltmp-" + std::to_wstring(tag);
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File File::CreateAlways(std::u16string_view path) {
    if (path.empty()) return File();
    // Readers may look on (the log is read while it is written), but a
    // reader of ours asks to share reading only, which a writer refuses.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr);
    return File(Adopt(handle, _O_WRONLY | _O_BINARY));
}

File File::OpenForReading(std::u16string_view path) {
    if (path.empty()) return File();
    // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, so folders fail here.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return File(Adopt(handle, _O_RDONLY | _O_BINARY));
}

bool File::Write(const void* data, size_t size, size_t* written) const {
    *written = 0;
    if (fd_ < 0) return false;
    const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!WriteFile(HandleOf(fd_), data, piece, &n, nullptr)) return false;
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

bool ReplaceFileContent(std::u16string_view path, std::string_view bytes) {
    if (path.empty()) return false;
    const std::wstring target = WidePath(path);
    // Nothing is written when the target cannot be opened for writing.
    HANDLE probe = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    const std::wstring temp = CompanionName(target);
    HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const size_t left = bytes.size() - done;
        DWORD n = 0;
        ok = WriteFile(handle, bytes.data() + done,
                       left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left), &n,
                       nullptr) != 0 &&
             n > 0;
        done += n;
    }
    // Without the flush a crash right after the rename could leave an empty file.
    ok = ok && FlushFileBuffers(handle) != 0;
    ok = CloseHandle(handle) != 0 && ok;
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace platform
