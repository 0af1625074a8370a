// ReplaceFileContent: the atomic rewrite of a settings file, with the two
// stored layouts it must keep working (a file that is a link, a read-only
// folder holding a writable file).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/folder_walk_linux.h"
#include "platform/path.h"

namespace platform {

namespace {

mode_t CurrentUmask() {
    // Reading the mask means setting it; Linux 4.7+ also reports it in /proc.
    FILE* f = fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (f != nullptr) {
        char line[256];
        while (fgets(line, sizeof line, f) != nullptr) {
            unsigned value = 0;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        fclose(f);
    }
    return mask;
}

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A state file that the user made a symbolic link stays one: the content goes
// to the file it names, and the companion beside that file so that the rename
// stays within one folder. A link whose file does not exist yet names the file
// to create.
bool ResolveLink(std::string* native) {
    struct stat st {};
    if (lstat(native->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (char* real = realpath(native->c_str(), nullptr)) {
        *native = real;
        std::free(real);
        return true;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(native->c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') target = native->substr(0, native->find_last_of('/') + 1) + target;
    const size_t slash = target.find_last_of('/');
    char* folder = realpath(slash == 0 ? "/" : target.substr(0, slash).c_str(), nullptr);
    if (folder == nullptr) return false;
    *native = std::string(folder) + target.substr(slash);
    std::free(folder);
    return true;
}

// A folder where no companion can be made (read-only, with a writable file in
// it) still gets the content, at the risk a rewrite in place always has.
bool RewriteInPlace(int fd, std::string_view bytes) {
    return lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes) &&
           ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
}

// Companions that a writer killed before its rename left beside the file.
// Called while holding the file's write lock: a writer still making its
// companion holds that lock too, and one that renamed its own has none left.
void RemoveStaleCompanions(const std::string& native) {
    const size_t slash = native.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    const std::string prefix =
        native.substr(slash == std::string::npos ? 0 : slash + 1) + ".vltmp-";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        // mkostemp's six characters, nothing more.
        if (std::strlen(entry->d_name) == prefix.size() + 6 &&
            std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
    }
    closedir(dir);
}

}  // namespace

bool ReplaceFileContent(std::u16string_view path, std::string_view bytes) {
    std::string native = NativePath(path);
    if (native.empty() || !ResolveLink(&native)) return false;
    // Held for the whole replacement, so that no writer of ours can slip in.
    const int target = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    struct stat st {};
    st.st_mode = 0666 & ~CurrentUmask();
    if (target < 0 && errno != ENOENT) return false;
    if (target >= 0 &&
        (!LockWhole(target, F_WRLCK) || fstat(target, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(target);
        return false;
    }
    if (target >= 0) RemoveStaleCompanions(native);
    std::string temp = native + ".vltmp-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        const bool inPlace =
            target >= 0 && (errno == EACCES || errno == EPERM) && RewriteInPlace(target, bytes);
        if (target >= 0) close(target);
        return inPlace;
    }
    bool ok = fchmod(fd, st.st_mode & 07777) == 0 && WriteAll(fd, bytes);
    // Without the flush a crash right after the rename could leave an empty file.
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), native.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    if (target >= 0) close(target);
    return ok;
}

}  // namespace platform
