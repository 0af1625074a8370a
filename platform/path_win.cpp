#include <windows.h>
#include <io.h>

#include <vector>

#include "platform/canonical_path.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wide_win.h"

namespace platform {

namespace {

std::u16string g_modulePath;

// "C:" at the start of a path.
size_t DrivePrefix(std::u16string_view path) { return path.size() >= 2 && path[1] == u':' ? 2 : 0; }

}  // namespace

void CaptureModulePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return;
        if (n < buffer.size()) {
            g_modulePath = FromWide(std::wstring_view(buffer.data(), n));
            return;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void OverrideModulePath(std::u16string path) { g_modulePath = std::move(path); }

const std::u16string& ModulePath() { return g_modulePath; }

std::u16string RemoveFileSpec(std::u16string_view path) {
    const size_t drive = DrivePrefix(path);
    size_t end = path.size();
    while (end > drive && !IsPathSeparator(path[end - 1])) --end;
    if (end == drive) return std::u16string(path.substr(0, drive));
    size_t keep = end - 1;
    while (keep > drive && IsPathSeparator(path[keep - 1])) --keep;
    // Keep the root separator itself.
    if (keep == drive) return std::u16string(path.substr(0, drive + 1));
    return std::u16string(path.substr(0, keep));
}

std::u16string ModuleFolder() { return RemoveFileSpec(g_modulePath); }

std::u16string JoinPath(std::u16string_view folder, std::u16string_view relative) {
    std::u16string out(folder);
    if (relative.empty()) return out;
    if (!out.empty() && !IsPathSeparator(out.back())) out += u'\\';
    for (char16_t c : relative) out += c == u'/' ? u'\\' : c;
    return out;
}

std::u16string CanonicalizePath(std::u16string_view path) {
    const size_t drive = DrivePrefix(path);
    return CanonicalPathAfter(path.substr(0, drive), path.substr(drive), u'\\');
}

std::string NativePath(std::u16string_view path) {
    std::string out = ToUtf8(path);
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

bool CreateFolderChain(std::u16string_view path) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) return false;
    // Past the drive or the "\\server\share" root, one folder at a time.
    size_t start = DrivePrefix(path) + 1;
    if (wide.rfind(L"\\\\", 0) == 0) start = wide.find(L'\\', wide.find(L'\\', 2) + 1) + 1;
    if (start == 0 || start > wide.size()) start = wide.size();
    for (size_t i = start; i <= wide.size(); ++i) {
        if (i == wide.size() || wide[i] == L'\\') {
            const std::wstring prefix = wide.substr(0, i);
            if (!CreateDirectoryW(prefix.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
        }
    }
    return IsFolder(path);
}

bool CreateFolder(std::u16string_view path) {
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool RemoveEmptyFolder(std::u16string_view path) {
    return RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

bool PathExists(std::u16string_view path) {
    return !path.empty() && GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PathReadable(std::u16string_view path) {
    return !path.empty() && _waccess(WidePath(path).c_str(), 4) == 0;
}

bool IsFolder(std::u16string_view path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MoveFileNoReplace(std::u16string_view from, std::u16string_view to) {
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool DeleteFileAt(std::u16string_view path) { return DeleteFileW(WidePath(path).c_str()) != 0; }

}  // namespace platform
