// Listing a release folder (the working directory): every file and every
// empty folder below it, by the relative paths the manifest will carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/report.h"

namespace vl::publish {

struct ReleaseEntry {
    std::string path;          // relative, "/" between names, the bytes on disk
    bool emptyFolder = false;  // a folder that holds nothing: listed by a placeholder
    std::uint64_t size = 0;    // bytes to digest (of the target, for a link)
};

struct ReleaseListing {
    std::vector<ReleaseEntry> entries;  // in the order found; callers sort
    std::vector<Problem> problems;      // things that cannot be listed at all
    // Temporary files that an interrupted run of this tool left at the top.
    std::vector<std::string> leftovers;
};

// Update.txt, its signature, the Update.d folder at the top and the tool's
// temporary files are never entries. A link to a file inside the folder is an
// entry under the link's own name with the target's content, which is what a
// server that follows links sends; links that leave the folder, links to
// folders and dangling links are problems. Paths are relative to `folder`,
// the working directory when it is empty.
ReleaseListing ListRelease(const std::string& folder = {});

}  // namespace vl::publish
