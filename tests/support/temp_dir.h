#pragma once

#include <string>
#include <string_view>

namespace vltest {

// A private folder for one test, removed with everything in it when the
// object goes away. Paths given to the helpers are relative to it.
class TempDir {
  public:
    // Creates <$TMPDIR or /tmp>/<prefix>-XXXXXX; throws std::runtime_error on failure.
    explicit TempDir(std::string_view prefix = "vltest");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Absolute path of relpath inside the folder.
    std::string Path(std::string_view relpath) const;

    // Writes the bytes, creating parent folders; throws on failure.
    void WriteFile(std::string_view relpath, std::string_view bytes) const;
    // Reads the whole file as bytes; throws on failure.
    std::string ReadFile(std::string_view relpath) const;
    bool Exists(std::string_view relpath) const;

    // Hands the whole tree to a user (for programs run as, or dropping to, that
    // user while the tests run as root). Returns false if the user is unknown
    // or a chown fails.
    bool ChownTree(const std::string& user) const;

  private:
    void Remove() noexcept;
    std::string path_;
};

// Whole-file helpers for absolute paths; both throw std::runtime_error on failure.
std::string ReadFileBytes(const std::string& absPath);
void WriteFileBytes(const std::string& absPath, std::string_view bytes);
// For logs that may not have been written yet: empty when unreadable.
std::string ReadFileOrEmpty(const std::string& absPath);

}  // namespace vltest
