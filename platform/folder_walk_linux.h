// Internal to the Linux file layer: reaching a file's folder from the working
// directory without following a link, and the whole-file locks that stand in
// for share modes. Any thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace platform {

// An open folder, closed with the object unless it is borrowed from the kept
// folders (KeptFolders); AT_FDCWD stands for the working directory itself and
// is never closed.
class FolderFd {
  public:
    FolderFd() = default;
    explicit FolderFd(int fd) : fd_(fd) {}
    static FolderFd Borrowed(int fd) {
        FolderFd folder(fd);
        folder.owned_ = false;
        return folder;
    }
    ~FolderFd() { Release(); }
    FolderFd(FolderFd&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
    FolderFd& operator=(FolderFd&& other) noexcept {
        if (this != &other) {
            Release();
            fd_ = other.fd_;
            owned_ = other.owned_;
            other.fd_ = -1;
        }
        return *this;
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0 || fd_ == AT_FDCWD; }

  private:
    void Release() {
        if (fd_ >= 0 && owned_) close(fd_);
    }
    int fd_ = -1;
    bool owned_ = true;
};

// How a path's folders are reached. Plain takes kept folders as they are;
// Check looks at each again (a link check needs the path as it is now); Create
// checks and makes the missing ones.
enum class FolderWalk { Plain, Check, Create };

// The folder holding the last component of a native path, and that
// component in *leaf. A relative path's folders are opened one by one below
// the working directory, none of them through a link (errno ELOOP or
// ENOTDIR then); an absolute path's folder is opened as it is, since the
// program folder itself may lie behind a link the user made.
FolderFd OpenParentFolder(const std::string& native, std::string* leaf,
                          FolderWalk walk = FolderWalk::Plain);

// Takes an open-file-description lock on the whole file (F_RDLCK, F_WRLCK).
bool LockWhole(int fd, short type);

}  // namespace platform
