// A server folder with channels and a staged rollout of the stable channel,
// changed step by step by vellacor-publish with the test release key. One
// thread.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vltest {

// A release folder's files by path ("\" between names).
using ReleaseFiles = std::map<std::string, std::string>;

class RolloutSite {
  public:
    RolloutSite(std::string serverDir, std::string secretKey);

    // The release becomes the channel's manifest (stable: the top-level
    // Update.txt with the path tree beside it).
    ::testing::AssertionResult Channel(const std::string& channel, const std::string& releaseDir);
    // rollout start|raise|pause|halt|promote of the stable channel, with
    // the arguments that follow the server folder.
    ::testing::AssertionResult Rollout(const std::string& command,
                                       const std::vector<std::string>& args = {});

  private:
    ::testing::AssertionResult Publish(std::vector<std::string> args) const;

    std::string serverDir_;
    std::string secretKey_;
};

// Writes the files into a folder.
void WriteRelease(const std::string& folder, const ReleaseFiles& files);

// The path of a manifest line as the file system's: "/" between names.
std::string LocalPath(std::string path);

}  // namespace vltest
