// Running vellacor-publish from the build folder, and looking at the folders
// it works on.
#pragma once

#include <string>
#include <vector>

#include "process_runner.h"

namespace vltest {

inline const std::string kPublishTool = VL_BUILD_DIR "/vellacor-publish";

// Runs the tool with the arguments; as `user` when one is given.
RunResult RunPublishTool(const std::vector<std::string>& args, const std::string& user = "");

// Everything below the folder, sorted: files (and links) by their relative
// path, folders with a "/" at the end.
std::vector<std::string> TreeOf(const std::string& folder);

}  // namespace vltest
