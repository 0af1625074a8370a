// The POSIX form of the test folders: under $TMPDIR (else /tmp), by mkdtemp.
#include "temp_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace vltest {

namespace {

// An empty TMPDIR counts as unset; otherwise the folder would land directly under the root
// directory.
std::string TempRoot() {
    const char* tmp = ::getenv("TMPDIR");
    return (tmp != nullptr && *tmp != '\0') ? std::string(tmp) : std::string("/tmp");
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
    std::string templ = TempRoot() + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // copy; path_ is then taken from that buffer, not from the template.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("mkdtemp " + templ + ": " + std::strerror(errno));
    }
    path_ = buf.data();
}

bool TempDir::ChownTree(const std::string& user) const {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // An unknown user is not an error to getpwnam_r: it returns 0 and leaves found null, so both
    // are tested.
    if (::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    // The iterator below visits only what is inside the folder, so the folder itself is handed
    // over here. lchown changes a symbolic link itself and leaves its target alone.
    bool ok = ::lchown(path_.c_str(), pw.pw_uid, pw.pw_gid) == 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // lchown stands before "&& ok" so that one failure does not keep the remaining entries
        // from being changed.
        ok = ::lchown(it->path().c_str(), pw.pw_uid, pw.pw_gid) == 0 && ok;
    }
    return ok && !ec;
}

// Plain descriptors with O_CLOEXEC, so that a process spawned meanwhile by
// another thread does not inherit them.
std::string ReadFileBytes(const std::string& absPath) {
    int fd = ::open(absPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + absPath + ": " + std::strerror(errno));
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the read error is saved first.
            int err = errno;
            ::close(fd);
            throw std::runtime_error("cannot read " + absPath + ": " + std::strerror(err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

void WriteFileBytes(const std::string& absPath, std::string_view bytes) {
    fs::path p(absPath);
    std::error_code ec;
    // A failure here is not reported on its own: the open below then fails and throws.
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    int fd = ::open(absPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + absPath + ": " + std::strerror(errno));
    size_t done = 0;
    // write may take fewer bytes than asked: if 10 are given and 4 are taken, the next round
    // starts at offset 4. Empty input skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + absPath + ": " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write " + absPath + ": " + std::strerror(errno));
}

}  // namespace vltest
