// The manifest's lines as this tool writes them, and the check that the
// updater's own reader takes each one back exactly as written.
//
// A line: the lowercase MD5 digest (32 characters), four blanks, the path
// relative to the folder with "\" between names, and LF. Lines are sorted by
// the bytes of that path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/report.h"

namespace vl::publish {

inline constexpr char kSeparator[] = "    ";

struct ManifestEntry {
    std::string digest;    // 32 lowercase hexadecimal characters
    std::string path;      // as the manifest writes it, "\" between names
    std::string diskPath;  // for messages: "/" between names
    bool placeholder = false;
};

// The text as the updater reads it from a manifest of this tool, which holds
// UTF-8 only (names are refused otherwise): as UTF-8.
std::u16string UpdaterChars(std::string_view bytes);

std::string ManifestText(const std::vector<ManifestEntry>& entries);

// Reads the file with the updater's manifest reader and splitter and names
// every entry whose line would not come back with the same digest and path,
// as one whole line, the updater's own line exactly when it is the
// top-level Updater.exe, a folder's placeholder exactly when it is one.
std::vector<Problem> ReadBackProblems(std::u16string_view file,
                                      const std::vector<ManifestEntry>& entries);

}  // namespace vl::publish
