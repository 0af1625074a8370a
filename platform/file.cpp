// What File (platform/file.h) does alike on every system: it owns one
// descriptor, handed over on a move and closed with the object.
#include "platform/file.h"

namespace platform {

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

}  // namespace platform
