// What File (platform/file.h) does alike on every system: it owns one
// descriptor, handed over on a move and closed with the object.
#include "platform/file.h"

namespace platform {

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_), missing_(other.missing_), diskFull_(other.DiskFull()) {
    other.fd_ = -1;
    other.missing_ = false;
    other.diskFull_.store(false, std::memory_order_relaxed);
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        missing_ = other.missing_;
        other.missing_ = false;
        diskFull_.store(other.DiskFull(), std::memory_order_relaxed);
        other.fd_ = -1;
        other.diskFull_.store(false, std::memory_order_relaxed);
    }
    return *this;
}

bool File::WriteAll(const void* data, size_t size) const {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        size_t written = 0;
        if (!Write(at, size, &written) || written == 0) return false;
        at += written;
        size -= written;
    }
    return true;
}

}  // namespace platform
