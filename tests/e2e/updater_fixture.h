// An installation and its update server for end-to-end runs of Updater.exe:
// a program folder holding a copy of the updater, a release folder served by
// a real nginx on loopback, and private per-user folders so that parallel
// tests never share named objects or keys.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "nginx_server.h"
#include "process_runner.h"
#include "temp_dir.h"

namespace vltest {

// The MD5 of bytes as the manifest writes it: 32 lowercase hex digits.
std::string Md5Hex(const std::string& bytes);
// `size` bytes of a pattern that starts at `seed` and repeats nowhere nearby.
std::string PatternedBytes(size_t size, char seed);
// "<status> <bytes>" of each GET of /path in an nginx access log, in order.
std::vector<std::string> AnswersTo(const std::string& accessLog, const std::string& path);

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // Starts nginx on the release folder and points the installation at it.
    void StartServer(NginxOptions options = {});
    // Starts another nginx (a mirror, say) on `root`; Config/Server.ini is
    // the caller's. Skips the test without nginx.
    static void StartServerOn(NginxServer& server, const std::string& root,
                              NginxOptions options = {});
    // Writes the release: the files, and Update.txt listing them in this order
    // with their digests (or the digest given in `digests`).
    void Publish(const std::vector<std::pair<std::string, std::string>>& files,
                 const std::map<std::string, std::string>& digests = {});
    // A patch from `from` to `to` by the reference encoder (zstd
    // --patch-from), below the release's Update.d, with `cut` bytes left off
    // its end; returns its line for PublishPatchIndex.
    std::string PublishPatch(const std::string& from, const std::string& to, size_t cut = 0);
    // The patch index with these lines, for the release's Update.txt as it
    // is now (or for the manifest digest given).
    void PublishPatchIndex(const std::vector<std::string>& lines, std::string manifest = "");
    static std::string PatchName(const std::string& from, const std::string& to);
    // The manifest line of a file as the publisher writes it.
    static std::string ManifestLine(const std::string& digest, const std::string& path);
    static std::string Md5(const std::string& bytes);

    RunOptions UpdaterOptions(const std::vector<std::string>& args) const;
    RunResult RunUpdater(const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    SpawnedProcess SpawnUpdater(const std::vector<std::string>& args) const;
    RunOptions HolderOptions(const std::vector<std::string>& args) const;

    // Waits until a download of the file is under way: its staged part holds
    // bytes in the program folder.
    bool WaitForStaged(const std::string& relpath,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The log's messages without their times; empty when there is no log.
    std::vector<std::string> LogMessages() const;
    std::string ProgramFile(const std::string& relpath) const { return prog_.ReadFile(relpath); }
    // A download a stop cut may stay staged for the next run to continue, but
    // only with its validator beside it and only as the start of `body`.
    void ExpectAnyStagedPartContinues(const std::string& relpath, const std::string& body) const;

    TempDir root_{"vl-e2e"};
    TempDir prog_{"vl-prog"};
    TempDir release_{"vl-release"};
    std::string runtimeDir_;
    std::string configHome_;
    NginxServer server_;
};

// Waits until the spawned process has printed the text (on stdout).
bool WaitForOutput(const SpawnedProcess& process, const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Decodes an activity log (UTF-16LE with a mark) into its messages.
std::vector<std::string> DecodeLogMessages(const std::string& bytes);

}  // namespace vltest
