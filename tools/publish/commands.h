// The tool's commands. Each returns the process's exit code.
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

// Writes <folder>/Update.txt.minisig, minisign's signature of its Update.txt,
// with the minisign secret key in keyFile (one made without a password).
int RunSign(const std::string& keyFile, const std::string& folder);

// RunPublish, then RunSign on the manifest just written; the clock is
// checked against the folder's signature before either writes anything.
int RunPublishAndSign(const std::string& keyFile, const std::string& folder);

// RunVerify, and the signature checked against the public key (the base64
// line of a minisign public key).
int RunVerifyWithSignature(const std::string& folder, const std::string& publicKey);

}  // namespace vl::publish
