#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/file.h"
#include "platform/folder_walk_linux.h"
#include "platform/path.h"
#include "platform/text.h"

namespace platform {

namespace {

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() &&
           EqualsIgnoringAsciiCase(s.substr(s.size() - tail.size()), tail);
}

mode_t CreationMode(std::string_view native) {
    // A staged file becomes the program it stands for by a rename; the mark
    // is the one of runtime/program_files.h (checked where downloads stage).
    if (EndsWith(native, ".vltmp")) native.remove_suffix(6);
    return (EndsWith(native, ".exe") || EndsWith(native, ".exe.new")) ? 0777 : 0666;
}

}  // namespace

namespace {

// A quota that is used up stops a write just as a full disk does.
bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// Truncating an empty file is not free on ext4: it marks the file for
// writeback on close, as if it replaced old content.
bool EmptyIfNot(int fd, const struct stat& st) { return st.st_size == 0 || ftruncate(fd, 0) == 0; }

// The writer's open: created when missing, held alone, never through a link;
// emptied only once it is ours alone, or kept and continued at its end.
int OpenWriter(std::u16string_view path, bool keepContent) {
    const std::string native = NativePath(path);
    if (native.empty()) return -1;
    std::string leaf;
    const FolderFd folder = OpenParentFolder(native, &leaf);
    if (!folder.valid()) return -1;
    // No O_TRUNC: the file is emptied only once it is ours alone. Readable
    // too, so that a finished download can let readers in (AllowReaders).
    const int fd =
        openat(folder.get(), leaf.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
               CreationMode(native));
    if (fd < 0) return -1;
    struct stat st {};
    if (!LockWhole(fd, F_WRLCK) || fstat(fd, &st) != 0 ||
        (S_ISREG(st.st_mode) && (keepContent ? lseek(fd, 0, SEEK_END) < 0 : !EmptyIfNot(fd, st)))) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

File File::CreateAlways(std::u16string_view path) { return File(OpenWriter(path, false)); }

File File::OpenToContinue(std::u16string_view path) { return File(OpenWriter(path, true)); }

File File::OpenForReading(std::u16string_view path) {
    const std::string native = NativePath(path);
    if (native.empty()) return File();
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? NothingAt() : File();
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || !LockWhole(fd, F_RDLCK)) {
        close(fd);
        return File();
    }
    return File(fd);
}

bool File::Write(const void* data, size_t size, size_t* written) const {
    *written = 0;
    if (fd_ < 0) return false;
    ssize_t n;
    do {
        n = ::write(fd_, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        NoteFailure(IsDiskFull(errno));
        return false;
    }
    *written = static_cast<size_t>(n);
    return true;
}

bool File::Read(void* data, size_t size, size_t* got) const {
    *got = 0;
    if (fd_ < 0) return false;
    auto* p = static_cast<char*>(data);
    while (*got < size) {
        const size_t chunk = size - *got > SSIZE_MAX ? SSIZE_MAX : size - *got;
        const ssize_t n = ::read(fd_, p + *got, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        *got += static_cast<size_t>(n);
    }
    return true;
}

bool File::GetSize(std::uint64_t* size) const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool File::Empty() const {
    return fd_ >= 0 && ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0;
}

bool File::FlushToDisk() const {
    if (fd_ < 0) return false;
    if (fsync(fd_) == 0) return true;
    // Delayed allocation finds the full disk only when the data goes out.
    NoteFailure(IsDiskFull(errno));
    return false;
}

void File::StartFlush(std::uint64_t from, std::uint64_t length) const {
    if (fd_ >= 0) {
        sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(length),
                        SYNC_FILE_RANGE_WRITE);
    }
}

// The kernel turns the write lock into a read lock in one step: no writer
// can slip in between.
bool File::AllowReaders() const { return fd_ >= 0 && LockWhole(fd_, F_RDLCK); }

void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FILE* OpenStdioFile(std::u16string_view path, const char* mode) {
    const std::string native = NativePath(path);
    if (native.empty()) return nullptr;
    std::string m(mode);
    m += 'e';  // close-on-exec
    FILE* f = fopen(native.c_str(), m.c_str());
    if (f != nullptr) {
        struct stat st {};
        if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
            fclose(f);
            return nullptr;
        }
    }
    return f;
}

bool FlushStreamToDisk(FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

void FlushFolderToDisk(std::u16string_view folder) {
    const int fd = open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool WorkingFolderTakesFiles() {
    char name[] = "./.vl-probe-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return false;
    close(fd);
    unlink(name);
    return true;
}

}  // namespace platform
