// The folder a command works on. Like the updater in its program folder, the
// tool runs with that folder as its working directory and names every file
// by its path relative to it.
#pragma once

#include <string>

namespace vl::publish {

// Makes the folder the working directory. On failure it has said why and
// returns false.
bool EnterReleaseFolder(const std::string& folder);

// The whole file (a relative name starts at the working directory). False
// when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

}  // namespace vl::publish
