// Patches in an update run: a changed file whose installed content the
// server's patch index lists is made from that content and a patch, instead
// of being downloaded whole. The index is fetched once per run, when the
// first file asks; without one (an older server), unsigned while a release
// key is built in, or naming another manifest, every file comes whole.
//
// What a patch makes goes to the file's own staged name and must have the
// manifest's digest before it is placed, exactly as a whole download is. Any
// failure on the way is logged once and leaves the file to its whole
// download in the same run. The patch itself is staged below the program
// folder's Update.d, under its own name, resumed over runs like any staged
// download, and must have the digest the index lists before it is decoded.
//
// One object serves one run; its download workers may call it at once.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/patch_index.h"
#include "engine/server_list.h"
#include "engine/staged_download.h"
#include "transfer/download.h"

namespace vl {

// The program folder's own folder for the index and patches being fetched.
inline constexpr char16_t kPatchStagingFolder[] = u"Update.d\\patches";

// One file to make: `source` holds the installed content (digest
// `installedDigest`, empty when unknown), `target` is where the new content
// (digest `digest`) goes, as FetchStaged would put it.
struct PatchJob {
    std::u16string source;
    std::u16string installedDigest;
    std::u16string target;
    std::u16string digest;
};

class PatchFetcher {
  public:
    // The index comes from the manifest's server, the patches from any.
    PatchFetcher(ServerList& servers, std::u16string manifestDigest, const std::atomic<bool>& stop);
    PatchFetcher(const PatchFetcher&) = delete;
    PatchFetcher& operator=(const PatchFetcher&) = delete;

    // Nothing when no patch serves the job (the caller downloads the file
    // whole); otherwise what FetchStaged would have returned for it: Ok once
    // placed, Verified with *verified filled when `verified` is given, or
    // the failure that ends the file (the transfer stopped, the target
    // could not be placed). `limits` carries the progress report, which sees
    // the patch's bytes.
    [[nodiscard]] std::optional<StagedResult> Fetch(const PatchJob& job,
                                                    const TransferLimits& limits,
                                                    StagedBody* verified = nullptr);

    // Removes what this or an earlier run staged below Update.d, and the
    // folders if they are left empty. Only while no fetch runs.
    static void RemoveStagedPatches();

  private:
    const PatchIndex* Index();
    std::mutex& LockFor(const std::string& name);

    ServerList& servers_;
    const std::u16string manifestDigest_;
    const std::atomic<bool>& stop_;
    std::mutex indexLock_;
    bool indexTried_ = false;
    std::unique_ptr<PatchIndex> index_;
    std::mutex locksLock_;
    std::map<std::string, std::unique_ptr<std::mutex>> patchLocks_;
};

}  // namespace vl
