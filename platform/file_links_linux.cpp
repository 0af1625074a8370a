#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/folder_walk_linux.h"
#include "platform/path.h"

namespace platform {

namespace {

// The components of a path, empty ones and "." dropped.
bool NextComponent(const std::string& native, size_t* pos, std::string* part) {
    while (*pos < native.size()) {
        const size_t end = native.find('/', *pos);
        const size_t stop = end == std::string::npos ? native.size() : end;
        *part = native.substr(*pos, stop - *pos);
        *pos = end == std::string::npos ? native.size() : end + 1;
        if (!part->empty() && *part != ".") return true;
    }
    return false;
}

}  // namespace

bool LockWhole(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

namespace {

// A folder opened once for the whole of a KeptFolders' life, with what it was
// when opened: a path whose folder is now another one (or a link) no longer
// matches it.
struct KeptFolder {
    int fd;
    dev_t device;
    ino_t inode;
};

std::mutex g_keptLock;
std::atomic<bool> g_keeping{false};
// By the folder's relative path, components joined by "/".
std::map<std::string, KeptFolder> g_kept;
// Replaced while another thread may still use them: closed at the end.
std::vector<int> g_retired;

bool StillTheKept(int parent, const std::string& name, const KeptFolder& kept) {
    struct stat st {};
    return fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           st.st_dev == kept.device && st.st_ino == kept.inode;
}

// The kept folder of a path, if any.
bool FindKept(const std::string& key, KeptFolder* kept) {
    const std::lock_guard<std::mutex> hold(g_keptLock);
    const auto it = g_kept.find(key);
    if (it == g_kept.end()) return false;
    *kept = it->second;
    return true;
}

// A folder opened afresh takes the place of the kept one, which another
// thread may still be using.
void Keep(const std::string& key, const KeptFolder& folder) {
    const std::lock_guard<std::mutex> hold(g_keptLock);
    const auto [it, added] = g_kept.emplace(key, folder);
    if (!added) {
        g_retired.push_back(it->second.fd);
        it->second = folder;
    }
}

void Forget(const std::string& key) {
    const std::lock_guard<std::mutex> hold(g_keptLock);
    const auto it = g_kept.find(key);
    if (it == g_kept.end()) return;
    g_retired.push_back(it->second.fd);
    g_kept.erase(it);
}

// The walk of OpenParentFolder through the kept folders. The lock is taken
// for the lookups only: the workers' walks do not wait for each other's calls.
FolderFd WalkKept(const std::string& folder, FolderWalk walk) {
    int current = AT_FDCWD;
    std::string key;
    size_t pos = 0;
    std::string part;
    while (NextComponent(folder, &pos, &part)) {
        key += key.empty() ? part : "/" + part;
        KeptFolder kept{};
        const bool found = FindKept(key, &kept);
        if (found && (walk == FolderWalk::Plain || StillTheKept(current, part, kept))) {
            current = kept.fd;
            continue;
        }
        if (walk == FolderWalk::Create && mkdirat(current, part.c_str(), 0777) != 0 &&
            errno != EEXIST) {
            return FolderFd();
        }
        const int next =
            openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Gone, or a link now: nothing may go into the folder kept for it.
            const int error = errno;
            if (found) Forget(key);
            errno = error;
            return FolderFd();
        }
        struct stat st {};
        if (fstat(next, &st) != 0) {
            close(next);
            return FolderFd();
        }
        Keep(key, KeptFolder{next, st.st_dev, st.st_ino});
        current = next;
    }
    return FolderFd::Borrowed(current);
}

}  // namespace

KeptFolders::KeptFolders() { g_keeping.store(true, std::memory_order_release); }

KeptFolders::~KeptFolders() {
    g_keeping.store(false, std::memory_order_release);
    const std::lock_guard<std::mutex> hold(g_keptLock);
    for (const auto& [path, kept] : g_kept) close(kept.fd);
    for (const int fd : g_retired) close(fd);
    g_kept.clear();
    g_retired.clear();
}

FolderFd OpenParentFolder(const std::string& native, std::string* leaf, FolderWalk walk) {
    const size_t slash = native.find_last_of('/');
    *leaf = slash == std::string::npos ? native : native.substr(slash + 1);
    if (slash == std::string::npos) return FolderFd(AT_FDCWD);
    const std::string folder = native.substr(0, slash + 1);
    if (native[0] == '/') {
        return FolderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (g_keeping.load(std::memory_order_acquire)) return WalkKept(folder, walk);
    FolderFd current(AT_FDCWD);
    size_t pos = 0;
    std::string part;
    while (NextComponent(folder, &pos, &part)) {
        if (walk == FolderWalk::Create && mkdirat(current.get(), part.c_str(), 0777) != 0 &&
            errno != EEXIST) {
            return FolderFd();
        }
        FolderFd next(
            openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return FolderFd();
        current = std::move(next);
    }
    return current;
}

bool IsLinkOnPath(std::u16string_view relativePath) {
    std::string leaf;
    const FolderFd folder = OpenParentFolder(NativePath(relativePath), &leaf, FolderWalk::Check);
    if (!folder.valid()) return errno == ELOOP || errno == ENOTDIR;
    struct stat st {};
    return fstatat(folder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
}

bool CreateFolderChainInside(std::u16string_view relativePath) {
    std::string leaf;
    const FolderFd parent =
        OpenParentFolder(NativePath(relativePath) + "/", &leaf, FolderWalk::Create);
    return parent.valid();
}

bool DeleteFileInside(std::u16string_view relativePath) {
    std::string leaf;
    const FolderFd folder = OpenParentFolder(NativePath(relativePath), &leaf);
    return folder.valid() && unlinkat(folder.get(), leaf.c_str(), 0) == 0;
}

bool MoveFileReplacing(std::u16string_view from, std::u16string_view to) {
    std::string fromLeaf;
    std::string toLeaf;
    const FolderFd fromFolder = OpenParentFolder(NativePath(from), &fromLeaf);
    const FolderFd toFolder = OpenParentFolder(NativePath(to), &toLeaf);
    if (!fromFolder.valid() || !toFolder.valid()) return false;
    // Held across the rename: a reader of ours keeps the file it opened, as
    // the platform's share modes keep it from being replaced.
    const int held = openat(toFolder.get(), toLeaf.c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (held < 0 && errno != ENOENT) return false;
    if (held >= 0) {
        struct stat st {};
        if (fstat(held, &st) != 0 || !S_ISREG(st.st_mode) || !LockWhole(held, F_WRLCK)) {
            close(held);
            return false;
        }
    }
    const bool moved =
        renameat(fromFolder.get(), fromLeaf.c_str(), toFolder.get(), toLeaf.c_str()) == 0;
    if (held >= 0) close(held);
    return moved;
}

bool SwapInReplacement(std::u16string_view current, std::u16string_view replacement,
                       std::u16string_view backup) {
    std::string currentLeaf;
    std::string replacementLeaf;
    std::string backupLeaf;
    const FolderFd currentFolder = OpenParentFolder(NativePath(current), &currentLeaf);
    const FolderFd replacementFolder = OpenParentFolder(NativePath(replacement), &replacementLeaf);
    const FolderFd backupFolder = OpenParentFolder(NativePath(backup), &backupLeaf);
    if (!currentFolder.valid() || !replacementFolder.valid() || !backupFolder.valid()) return false;
    struct stat st {};
    if (fstatat(currentFolder.get(), currentLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        return false;
    }
    unlinkat(backupFolder.get(), backupLeaf.c_str(), 0);
    // Without hard links (some removable file systems) there is just no backup.
    const bool linked = linkat(currentFolder.get(), currentLeaf.c_str(), backupFolder.get(),
                               backupLeaf.c_str(), 0) == 0;
    FaultPoint("swap-linked");
    if (renameat(replacementFolder.get(), replacementLeaf.c_str(), currentFolder.get(),
                 currentLeaf.c_str()) != 0) {
        if (linked) unlinkat(backupFolder.get(), backupLeaf.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace platform
