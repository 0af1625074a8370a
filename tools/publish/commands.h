// The tool's two commands. Each returns the process's exit code.
#pragma once

#include <string>

namespace vl::publish {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // refused, failed, or differences found
inline constexpr int kExitUsage = 2;

// Writes <folder>/Update.txt.
int RunPublish(const std::string& folder);

// Compares <folder> with its Update.txt; every difference goes to standard
// output, one per line.
int RunVerify(const std::string& folder);

}  // namespace vl::publish
