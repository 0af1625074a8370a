/*
 * Fetches files from a list of servers, moving on to the next when one fails in a way another
 * might mend. FetchFrom does the work for both public fetches: it asks Attempt before each try and
 * calls Drop on a server whose body had the wrong digest. The dropped marks are shared by all
 * fetches of the run and guarded by a lock in those two methods. Assign takes no lock, so it must
 * finish before fetching begins.
 */
#include "engine/server_list.h"

#include <curl/curl.h>

#include <utility>

#include "engine/rollout_file.h"
#include "engine/server_url.h"
#include "platform/text.h"
#include "runtime/log.h"

namespace vl {

namespace {

// Failures that another server would not mend: the run's stop, and ours.
bool EndsTheFile(const StagedResult& result) {
    if (result.outcome == StagedOutcome::WrongDigest) return false;
    // Success ends the file here as well, since every outcome but a failed download or a wrong
    // digest counts as final.
    if (result.outcome != StagedOutcome::DownloadFailed) return true;
    const int code = result.transfer.code;
    return code == kDownloadStopped || code == kDownloadWriteError || code == kNoTransferHandle ||
           code == kCannotCreateTarget;
}

}  // namespace

// Numbers run from 1 and the first missing key ends the list: with 1 and 3 set, 3 is never read. A
// refused entry leaves no such gap, and the others keep the number from the file, so log lines
// match it.
std::vector<ServerEntry> ReadMirrors(const platform::IniDocument& serverIni) {
    std::vector<ServerEntry> mirrors;
    for (int number = 1;; ++number) {
        const std::u16string key =
            std::u16string(kServerMirrorKey) + platform::FromUtf8(std::to_string(number));
        const char16_t* value = serverIni.GetValue(kServerSection, key.c_str(), nullptr);
        if (value == nullptr) break;
        if (!IsAcceptableBaseUrl(value)) {
            // The value itself stays out of the log: it may carry credentials.
            WriteLog(
                u"Refused Mirror%i in Config\\Server.ini: not an http or https URL ending in /; "
                u"skipped",
                number);
            continue;
        }
        mirrors.push_back(ServerEntry{value, number});
    }
    return mirrors;
}

bool ServerUnreachable(const TransferOutcome& outcome) {
    switch (outcome.code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            // A proxy that refused is no fault of the server's.
            return outcome.proxyStatus == 0;
        case CURLE_HTTP_RETURNED_ERROR:
            // A 503 counts as unreachable; a 404 does not, because the server did answer.
            return outcome.proxyStatus == 0 && outcome.httpStatus >= 500;
        default:
            return false;
    }
}

std::u16string ServerName(const ServerEntry& server, bool capitalized) {
    if (server.mirror == 0) {
        return capitalized ? u"The primary server" : u"the primary server";
    }
    return (capitalized ? u"Mirror " : u"mirror ") +
           platform::FromUtf8(std::to_string(server.mirror));
}

// The marks run parallel to the servers, one for each index, and all start cleared. The list must
// not be empty: FetchFrom begins at manifest_ without testing that it exists.
void ServerList::Assign(std::vector<ServerEntry> servers) {
    servers_ = std::move(servers);
    dropped_.assign(servers_.size(), 0);
    manifest_ = 0;
}

bool ServerList::Attempt(size_t index, std::u16string_view target, const StagedResult* previous,
                         size_t previousIndex) {
    std::lock_guard<std::mutex> lock(lock_);
    // Another file's fetch may have dropped this server since the order was made, so the mark is
    // read just before each try. Returning here also keeps the log from naming a server that is
    // not asked.
    if (dropped_[index] != 0) return false;
    if (previous != nullptr) {
        const std::u16string file(target);
        const std::u16string from = ServerName(servers_[previousIndex]);
        const std::u16string next = ServerName(servers_[index]);
        if (previous->outcome == StagedOutcome::WrongDigest) {
            WriteLog(u"%s: the body from %s has another digest; trying %s", file, from, next);
        } else {
            WriteLog(u"%s: Download error %i from %s; trying %s", file, previous->transfer.code,
                     from, next);
        }
    }
    return true;
}

// Called for a wrong digest only; a server that merely failed to deliver is asked again for the
// next file. With three servers, two can be dropped and the third stays whatever it serves.
void ServerList::Drop(size_t index) {
    std::lock_guard<std::mutex> lock(lock_);
    // Two fetches can find the same server wrong; the second must neither count nor log it again.
    if (dropped_[index] != 0) return;
    size_t left = 0;
    for (const char dropped : dropped_) left += dropped == 0 ? 1 : 0;
    // The last one left stays: a wrong file then fails the run as without
    // mirrors, and every other file may still be right there.
    if (left < 2) return;
    dropped_[index] = 1;
    WriteLog(u"%s served a wrong file; not used again in this run",
             ServerName(servers_[index], true));
}

StagedResult ServerList::FetchStaged(const std::u16string& path, std::u16string_view target,
                                     const std::u16string* expectedDigest,
                                     const TransferLimits& limits, StagedBody* verified) {
    return FetchFrom(path, target, expectedDigest, limits, verified, false);
}

StagedResult ServerList::FetchFile(const std::u16string& path, std::u16string_view target,
                                   const std::u16string& expectedDigest,
                                   const TransferLimits& limits, StagedBody* verified) {
    // The digest becomes part of the object's path, so text that is not a digest falls back to the
    // plain path.
    return FetchFrom(path, target, &expectedDigest, limits, verified,
                     byContent_ && IsDigestText(platform::ToUtf8(expectedDigest)));
}

StagedResult ServerList::FetchFrom(const std::u16string& path, std::u16string_view target,
                                   const std::u16string* expectedDigest,
                                   const TransferLimits& limits, StagedBody* verified,
                                   bool byContent) {
    const std::u16string object =
        byContent ? platform::FromUtf8(ObjectPath(platform::ToUtf8(*expectedDigest)))
                  : std::u16string();
    // The server at manifest_ comes first, the rest in list order: with manifest_ 1 of three
    // servers the order is 1, 0, 2.
    std::vector<size_t> order{manifest_};
    for (size_t i = 0; i < servers_.size(); ++i) {
        if (i != manifest_) order.push_back(i);
    }
    StagedResult result;
    // Starts as a failure, so that a loop in which no server is tried cannot pass for success.
    result.outcome = StagedOutcome::DownloadFailed;
    result.transfer = FailedBeforeTransfer(kDownloadBadUrl);
    bool tried = false;
    size_t last = manifest_;
    for (const size_t index : order) {
        if (!Attempt(index, target, tried ? &result : nullptr, last)) continue;
        bool byPath = true;
        if (byContent) {
            result = vl::FetchStaged(platform::ToAnsi(servers_[index].base + object), target,
                                     expectedDigest, limits, {}, verified);
            // A 404 for the object means only that this server does not hold it by content, so the
            // same server is asked by path. After other failures the path is not tried.
            byPath = result.outcome == StagedOutcome::DownloadFailed &&
                     result.transfer.httpStatus == 404;
        }
        if (byPath) {
            result = vl::FetchStaged(platform::ToAnsi(servers_[index].base + path), target,
                                     expectedDigest, limits, {}, verified);
        }
        tried = true;
        last = index;
        if (EndsTheFile(result)) return result;
        if (result.outcome == StagedOutcome::WrongDigest) Drop(index);
    }
    // Reached when no server settled the file; the caller gets the last failure. If two servers
    // both send a wrong body, the first is dropped, the second stays, and WrongDigest is returned.
    return result;
}

}  // namespace vl
