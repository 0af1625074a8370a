// Which paths the manifest can carry. The updater reads a line one byte per
// character, strips white space at its end, refuses unsafe paths and takes a
// path ending in ".placeholder" for a folder; and it runs on Windows, whose
// file names have rules of their own. A path that any of these would refuse
// or change is refused here, before anything is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/publish/release_walk.h"
#include "tools/publish/report.h"

namespace vl::publish {

inline constexpr char kPlaceholderName[] = ".placeholder";

// The path as the manifest writes it: "\" between names; an empty folder
// becomes "<folder>\.placeholder".
std::string ManifestPath(const ReleaseEntry& entry);

// Why the entry's line would not reach the updater as written; nothing when
// it would.
std::optional<std::string> PathRefusal(const ReleaseEntry& entry);

// Paths that differ only in the case of their letters (a file or a folder
// on any level): Windows takes them for one and the same.
std::vector<Problem> CaseCollisions(const std::vector<ReleaseEntry>& entries);

// Files the updater itself keeps in the program folder (its state, its log,
// its settings, its own replacement, its temporary files), the path itself or
// a folder on its way, in any case: never published, and not missed in a
// program folder that is verified. The path uses "/" between names.
bool IsUpdaterLocalFile(std::string_view path);

}  // namespace vl::publish
