#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/canonical_path.h"
#include "platform/path.h"
#include "platform/text.h"

namespace platform {

namespace {

std::u16string g_modulePath;

}  // namespace

void CaptureModulePath() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n > 0) {
        g_modulePath = FromUtf8(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
}

void OverrideModulePath(std::u16string path) { g_modulePath = std::move(path); }

const std::u16string& ModulePath() { return g_modulePath; }

std::u16string RemoveFileSpec(std::u16string_view path) {
    size_t end = path.size();
    while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
    if (end == 0) return std::u16string();
    // Keep the root separator itself.
    size_t keep = end - 1;
    while (keep > 0 && IsPathSeparator(path[keep - 1])) --keep;
    if (keep == 0) return std::u16string(path.substr(0, 1));
    return std::u16string(path.substr(0, keep));
}

std::u16string ModuleFolder() {
    // Only "/" separates names here: a "\" belongs to a folder's name.
    const size_t slash = g_modulePath.find_last_of(u'/');
    if (slash == std::u16string::npos) return std::u16string();
    return g_modulePath.substr(0, slash == 0 ? 1 : slash);
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view relative) {
    std::u16string out(folder);
    if (relative.empty()) return out;
    if (out.empty() || out.back() != u'/') out += u'/';
    for (char16_t c : relative) out += c == u'\\' ? u'/' : c;
    return out;
}

std::u16string CanonicalizePath(std::u16string_view path) {
    return CanonicalPathAfter(u"", path, u'/');
}

std::string NativePath(std::u16string_view path) {
    std::string out = ToUtf8(path);
    if (!out.empty() && out[0] == '/') return out;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

bool CreateFolderChain(std::u16string_view path) {
    std::string native = NativePath(path);
    if (native.empty()) return false;
    for (size_t i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native[i] == '/') {
            const std::string prefix = native.substr(0, i);
            if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(std::u16string_view path) { return mkdir(NativePath(path).c_str(), 0777) == 0; }

bool RemoveEmptyFolder(std::u16string_view path) { return rmdir(NativePath(path).c_str()) == 0; }

bool PathExists(std::u16string_view path) {
    const std::string native = NativePath(path);
    return !native.empty() && access(native.c_str(), F_OK) == 0;
}

bool PathReadable(std::u16string_view path) {
    const std::string native = NativePath(path);
    return !native.empty() && access(native.c_str(), R_OK) == 0;
}

bool IsFolder(std::u16string_view path) {
    struct stat st {};
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MoveFileNoReplace(std::u16string_view from, std::u16string_view to) {
    const std::string a = NativePath(from);
    const std::string b = NativePath(to);
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing target too.
    if (link(a.c_str(), b.c_str()) != 0) return false;
    unlink(a.c_str());
    return true;
}

bool DeleteFileAt(std::u16string_view path) {
    struct stat st {};
    const std::string native = NativePath(path);
    if (lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(native.c_str()) == 0;
}

}  // namespace platform
