#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/named_objects.h"
#include "platform/user_dirs.h"

namespace platform {

// Every object file carries two one-byte lock ranges: byte 0 says who holds
// a mutex, byte 1 says that a handle exists. A handle keeps a shared lock on
// byte 1; whoever gets an exclusive lock there is alone and has created the
// object.
struct NamedMapping {
    int fd;
};

struct NamedMutex {
    int fd;
    bool held;
};

namespace {

constexpr off_t kOwnerByte = 0;
constexpr off_t kHandleByte = 1;

bool Lock(int fd, off_t start, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && wait && errno == EINTR);
    return rc == 0;
}

bool IsLocked(int fd, off_t start) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > 200) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return name[0] != '.';
}

// Opens the object's file; -1 with *status set on failure.
int OpenObjectFile(std::string_view name, bool create, NamedObjectStatus* status) {
    *status = NamedObjectStatus::Failed;
    if (!ValidName(name)) return -1;
    const std::string folder = RuntimeObjectFolder();
    if (folder.empty()) {
        *status = NamedObjectStatus::AccessDenied;
        return -1;
    }
    const std::string path = folder + "/" + std::string(name);
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (create ? O_CREAT : 0);
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        if (errno == EACCES || errno == ELOOP || errno == EPERM) {
            *status = NamedObjectStatus::AccessDenied;
        }
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        close(fd);
        *status = NamedObjectStatus::AccessDenied;
        return -1;
    }
    return fd;
}

// Takes a handle on the object: returns true when this handle is the first
// one and still holds byte 1 exclusively (the caller finishes creation and
// then calls ShareHandle), false when handles existed already (byte 1 is then
// held shared).
bool TakeHandle(int fd) {
    for (;;) {
        if (Lock(fd, kHandleByte, F_WRLCK, false)) return true;
        if (Lock(fd, kHandleByte, F_RDLCK, false)) return false;
        // A creator is between its exclusive lock and sharing it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ShareHandle(int fd) { Lock(fd, kHandleByte, F_RDLCK, false); }

}  // namespace

bool NamedObjectsAvailable() { return !RuntimeObjectFolder().empty(); }

NamedMapping* CreateNamedMapping(std::string_view name, std::uint32_t size,
                                 NamedObjectStatus* status) {
    const int fd = OpenObjectFile(name, true, status);
    if (fd < 0) return nullptr;
    if (TakeHandle(fd)) {
        // Whatever a crashed holder left behind is gone with it.
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            *status = NamedObjectStatus::Failed;
            return nullptr;
        }
        ShareHandle(fd);
        *status = NamedObjectStatus::Created;
    } else {
        *status = NamedObjectStatus::AlreadyExists;
    }
    return new NamedMapping{fd};
}

bool NamedMappingExists(std::string_view name) {
    NamedObjectStatus status;
    const int fd = OpenObjectFile(name, false, &status);
    if (fd < 0) return false;
    const bool exists = IsLocked(fd, kHandleByte);
    close(fd);
    return exists;
}

std::uint32_t* MapNamedSlot(NamedMapping* mapping) {
    if (mapping == nullptr) return nullptr;
    struct stat st {};
    if (fstat(mapping->fd, &st) != 0 || st.st_size < 4) return nullptr;
    void* p = mmap(nullptr, 4, PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint32_t*>(p);
}

void UnmapNamedSlot(std::uint32_t* slot) {
    if (slot != nullptr) munmap(slot, 4);
}

void StoreSlot(std::uint32_t* slot, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(*slot).store(value, std::memory_order_release);
}

std::uint32_t LoadSlot(const std::uint32_t* slot) {
    return std::atomic_ref<std::uint32_t>(*const_cast<std::uint32_t*>(slot))
        .load(std::memory_order_acquire);
}

void CloseNamedMapping(NamedMapping* mapping) {
    if (mapping == nullptr) return;
    close(mapping->fd);
    delete mapping;
}

NamedMutex* CreateNamedMutex(std::string_view name, bool initialOwner, NamedObjectStatus* status) {
    const int fd = OpenObjectFile(name, true, status);
    if (fd < 0) return nullptr;
    auto* mutex = new NamedMutex{fd, false};
    if (TakeHandle(fd)) {
        // Taken before sharing the handle lock, so nobody can get in between.
        if (initialOwner) mutex->held = Lock(fd, kOwnerByte, F_WRLCK, false);
        ShareHandle(fd);
        *status = NamedObjectStatus::Created;
    } else {
        *status = NamedObjectStatus::AlreadyExists;
    }
    return mutex;
}

void WaitNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr || mutex->held) return;
    mutex->held = Lock(mutex->fd, kOwnerByte, F_WRLCK, true);
}

bool ReleaseNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr || !mutex->held) return false;
    Lock(mutex->fd, kOwnerByte, F_UNLCK, false);
    mutex->held = false;
    return true;
}

bool NamedMutexHeld(const NamedMutex* mutex) { return mutex != nullptr && mutex->held; }

void CloseNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr) return;
    close(mutex->fd);
    delete mutex;
}

}  // namespace platform
