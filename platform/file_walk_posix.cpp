/*
 * Walks the tree depth first from a descriptor of the working directory, opening each subfolder
 * relative to its parent's descriptor while a prefix string grows alongside to build the listed
 * names.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_walk.h"
#include "platform/text.h"

namespace platform {

namespace {

// Types that the folder does not report are asked of the entry itself,
// never through a link.
unsigned char EntryType(int folder, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type;
    struct stat st {};
    if (fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISREG(st.st_mode)) return DT_REG;
    return S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
}

void ListFolder(int fd, const std::u16string& prefix, std::vector<std::u16string>* files) {
    // On success the stream owns fd and closedir releases it; when fdopendir fails, fd is still
    // ours to close.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const std::u16string name = FromUtf8(entry->d_name);
        if (ToUtf8(name) != entry->d_name) continue;
        const unsigned char type = EntryType(dirfd(dir), entry);
        if (type == DT_REG) {
            files->push_back(prefix + name);
        } else if (type == DT_DIR) {
            // An entry replaced by a link after its type was read fails to open here and is
            // skipped. Each level keeps its descriptor open while its subfolders are walked, so
            // depth costs descriptors.
            const int sub =
                openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) ListFolder(sub, prefix + name + u"\\", files);
        }
    }
    closedir(dir);
}

}  // namespace

std::vector<std::u16string> ListFilesInside() {
    std::vector<std::u16string> files;
    const int top = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0) ListFolder(top, u"", &files);
    return files;
}

}  // namespace platform
