// The servers of one run: the primary (Url in Config\Server.ini, or the
// built-in URL) and its mirrors (Mirror1, Mirror2, ... there), which serve
// the same releases.
//
// The manifest, its signature and the patch index come from one server: the
// first in order that can be reached (update_check.cpp). Every other file
// may come from any of them: the manifest's server first, then the others in
// order, each tried when the one before failed the transfer. A server that
// serves a body without its digest, even when fetched again past caches, is
// not asked again in this run, unless it is the last one left: one wrong
// file says it holds another release. A stop, or a failure on our side (the
// disk, the staged file), goes to no other server.
//
// Servers are named in the log by their place ("the primary server",
// "mirror 2"), never by their URL, which may carry credentials.
//
// Assign runs before the run's threads start; everything else may be called
// from any of the run's threads.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/staged_download.h"
#include "platform/ini_document.h"
#include "transfer/download.h"

namespace vl {

// "Mirror" and its number: a key of section "Server".
inline constexpr char16_t kServerMirrorKey[] = u"Mirror";

struct ServerEntry {
    std::u16string base;  // the base URL, as IsAcceptableBaseUrl accepts it
    int mirror = 0;       // N of its key MirrorN; 0 for the primary
};

// Mirror1, Mirror2, ... of the loaded Server.ini, up to the first missing
// number. A value IsAcceptableBaseUrl refuses is logged by its key alone and
// skipped.
std::vector<ServerEntry> ReadMirrors(const platform::IniDocument& serverIni);

// The failed transfer says that the server could not be reached or could not
// answer (no name, no connection, a time-out, a dropped connection, a 5xx):
// the manifest then comes from the next server. Any other answer, a 404
// too, is the server's answer.
bool ServerUnreachable(const TransferOutcome& outcome);

// "the primary server", "mirror 2"; capitalized for a line's start.
std::u16string ServerName(const ServerEntry& server, bool capitalized = false);

class ServerList {
  public:
    ServerList() = default;
    ServerList(const ServerList&) = delete;
    ServerList& operator=(const ServerList&) = delete;

    // The primary first; the manifest's server becomes the primary.
    void Assign(std::vector<ServerEntry> servers);
    [[nodiscard]] size_t Count() const { return servers_.size(); }
    [[nodiscard]] const ServerEntry& At(size_t index) const { return servers_[index]; }

    void SetManifestServer(size_t index) { manifest_ = index; }
    [[nodiscard]] const ServerEntry& ManifestServer() const { return servers_[manifest_]; }

    // FetchStaged of the server's base URL followed by `path` (already
    // escaped, e.g. FileUrl("", relative path)), from one server after
    // another as described above. The result is the last server's.
    [[nodiscard]] StagedResult FetchStaged(const std::u16string& path, std::u16string_view target,
                                           const std::u16string* expectedDigest,
                                           const TransferLimits& limits,
                                           StagedBody* verified = nullptr);

    // The same for a file of the manifest. While files are fetched by
    // content, each server is asked for it below Update.d/objects/ first (by
    // its digest) and by `path` when it has no such object (404).
    [[nodiscard]] StagedResult FetchFile(const std::u16string& path, std::u16string_view target,
                                         const std::u16string& expectedDigest,
                                         const TransferLimits& limits,
                                         StagedBody* verified = nullptr);

    // Where the path tree is not the release followed (a channel's or a
    // candidate's file may be found below Update.d/objects/ alone), or the
    // server shows it keeps files by content. Otherwise a server of the
    // times before objects would answer every file with a 404 first.
    void SetFilesByContent(bool byContent) { byContent_ = byContent; }

  private:
    [[nodiscard]] StagedResult FetchFrom(const std::u16string& path, std::u16string_view target,
                                         const std::u16string* expectedDigest,
                                         const TransferLimits& limits, StagedBody* verified,
                                         bool byContent);
    // False when the server is not to be asked; else, after the earlier
    // attempt's line, true: checked and told under one lock, so that no
    // attempt at a dropped server is told after its drop.
    bool Attempt(size_t index, std::u16string_view target, const StagedResult* previous,
                 size_t previousIndex);
    void Drop(size_t index);

    std::vector<ServerEntry> servers_;
    size_t manifest_ = 0;
    std::mutex lock_;
    std::vector<char> dropped_;  // by index, under lock_
    bool byContent_ = false;
};

}  // namespace vl
