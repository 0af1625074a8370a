// The Windows form of the test folders: under the user's temporary folder,
// read and written in binary so that the bytes are the file's own.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace vltest {

TempDir::TempDir(std::string_view prefix) {
    const fs::path root = fs::temp_directory_path();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const unsigned long tag = GetCurrentProcessId() * 1000ul + GetTickCount() % 1000ul + attempt;
        const fs::path candidate = root / (std::string(prefix) + "-" + std::to_string(tag));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a test folder under " + root.string());
}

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

// Windows has no users to hand files to in these tests.
bool TempDir::ChownTree(const std::string&) const { return false; }

std::string ReadFileBytes(const std::string& absPath) {
    std::ifstream in(absPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + absPath);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& absPath, std::string_view bytes) {
    const fs::path p(absPath);
    std::error_code ec;
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    std::ofstream out(absPath, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + absPath);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + absPath);
}

std::string ReadFileOrEmpty(const std::string& absPath) {
    try {
        return ReadFileBytes(absPath);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vltest
