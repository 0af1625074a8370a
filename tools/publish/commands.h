// The tool's commands. Each returns the process's exit code.
#pragma once

#include <string>
#include <vector>

namespace vl::publish {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // refused, failed, or differences found
inline constexpr int kExitUsage = 2;

// Writes <folder>/Update.txt and, with old release folders, the patches from
// them and their index <folder>/Update.d/patches.txt.
int RunPublish(const std::string& folder, const std::vector<std::string>& oldReleases);

// Compares <folder> with its Update.txt; every difference goes to standard
// output, one per line.
int RunVerify(const std::string& folder);

// Writes <folder>/Update.txt.minisig, minisign's signature of its Update.txt,
// with the minisign secret key in keyFile (one made without a password), and
// Update.d/patches.txt.minisig when there is an index.
int RunSign(const std::string& keyFile, const std::string& folder);

// RunPublish, then signs the manifest and the index just written; the clock
// is checked against the folder's signature before anything is written.
int RunPublishAndSign(const std::string& keyFile, const std::string& folder,
                      const std::vector<std::string>& oldReleases);

// RunVerify, and the signature checked against the public key (the base64
// line of a minisign public key).
int RunVerifyWithSignature(const std::string& folder, const std::string& publicKey);

}  // namespace vl::publish
