// Internal to the Linux file layer: reaching a file's folder from the working
// directory without following a link, and the whole-file locks that stand in
// for share modes. Any thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace platform {

// An open folder, closed with the object; AT_FDCWD stands for the working
// directory itself and is never closed.
class FolderFd {
  public:
    FolderFd() = default;
    explicit FolderFd(int fd) : fd_(fd) {}
    ~FolderFd() {
        if (fd_ >= 0) close(fd_);
    }
    FolderFd(FolderFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderFd& operator=(FolderFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0 || fd_ == AT_FDCWD; }

  private:
    int fd_ = -1;
};

// The folder holding the last component of a native path, and that
// component in *leaf. A relative path's folders are opened one by one below
// the working directory, none of them through a link (errno ELOOP or
// ENOTDIR then); an absolute path's folder is opened as it is, since the
// program folder itself may lie behind a link the user made. With `create`,
// missing folders of a relative path are made on the way.
FolderFd OpenParentFolder(const std::string& native, std::string* leaf, bool create = false);

// Takes an open-file-description lock on the whole file (F_RDLCK, F_WRLCK).
bool LockWhole(int fd, short type);

}  // namespace platform
