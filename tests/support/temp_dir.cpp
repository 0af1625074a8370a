// The test folders' behaviour that is the same on every build; creating the
// folder, handing it to a user and the whole-file reads and writes are per
// system (temp_dir_posix.cpp, temp_dir_win.cpp).
#include "temp_dir.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vltest {

TempDir::~TempDir() { Remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void TempDir::Remove() noexcept {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
}

std::string TempDir::Path(std::string_view relpath) const {
    return (fs::path(path_) / fs::path(relpath).make_preferred()).string();
}

void TempDir::WriteFile(std::string_view relpath, std::string_view bytes) const {
    WriteFileBytes(Path(relpath), bytes);
}

std::string TempDir::ReadFile(std::string_view relpath) const {
    return ReadFileBytes(Path(relpath));
}

bool TempDir::Exists(std::string_view relpath) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(Path(relpath), ec));
}

std::string ReadFileOrEmpty(const std::string& absPath) {
    try {
        return ReadFileBytes(absPath);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vltest
