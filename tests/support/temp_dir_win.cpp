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
        const unsigned long tag =
            GetCurrentProcessId() * 1000ul + GetTickCount() % 1000ul + attempt;
        const fs::path candidate = root / (std::string(prefix) + "-" + std::to_string(tag));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a test folder under " + root.string());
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

}  // namespace vltest
