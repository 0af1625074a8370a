// Downloads that never change the file they replace until they are complete:
// the body goes to a staged file beside the target (the target's name and
// kTemporaryMark, always the same name for one target), is checked against
// the expected digest when there is one, flushed, and only then renamed over
// the target. Whatever fails on the way, the target keeps its old content.
//
// A body with an expected digest may be pieced together over runs: when its
// transfer is cut (a lost connection, a stall, an abort, a kill), the staged
// part stays with the server's validator beside it (engine/staged_validator.h)
// and the next fetch asks only for the rest, with If-Range, so that a file
// changed meanwhile comes whole. A server that ignores the range, a changed
// validator, or a range not served as asked starts the file over. Any other
// failure removes the staged file. A body that fails its digest is fetched
// once more, whole and past any cache, before the fetch fails.
//
// Runs on the caller's thread; progress goes to limits.report, as with
// DownloadFile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/digest_beside.h"
#include "platform/file.h"
#include "transfer/download.h"

namespace vl {

enum class StagedOutcome : int {
    Ok = 0,
    DownloadFailed = 1,  // the transfer's outcome says why
    WrongDigest = 2,     // the body is not the one expected
    CannotPlace = 3,     // the target is in use, a link, or cannot be replaced
    Refused = 4,         // the caller's check refused the staged body
    Verified = 5,        // the body has its digest and waits in *verified
    NotModified = 6,     // a 304: the server's version is the one limits.heldValidator names
};

// What a staged fetch or placing came to and, for DownloadFailed, the
// transfer's outcome with its cause in words (that of the last transfer
// otherwise).
struct StagedResult {
    StagedOutcome outcome = StagedOutcome::Ok;
    TransferOutcome transfer;
    std::uint64_t bytes = 0;  // the body's size, when it is complete
    std::string validator;    // the answer's ResponseHead::ChangeValidator()
    // The complete body's digest, taken as it arrived (a kept part included):
    // nobody reads the body again for it. Empty when there is no body.
    std::u16string digest;
};

// A complete body that has its digest, held (and so kept from every other
// writer of ours) until PlaceVerified flushes it and puts it in place.
struct StagedBody {
    platform::File file;
    std::u16string target;
    std::uint64_t bytes = 0;  // the body's size
};

// Looks at the complete staged file before it is flushed and replaces the target;
// false keeps the target as it was. Tells its own refusal.
using StagedCheck = std::function<bool(const std::u16string& stagedPath)>;

std::u16string StagedPath(std::u16string_view target);

// A large body's writeback starts while the rest still arrives, a step at a
// time, so that its final flush has little left to write: the progress of a
// DigestBeside fed with what `file` took, in order from its start.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
DigestBeside::Progress WritebackOf(const platform::File& file);

// Removes what a cut or killed fetch of the target left: the staged file and
// its validator.
void RemoveStaged(std::u16string_view target);

// expectedDigest: null when nothing is known to check against. With
// `verified`, a body that has its digest is neither flushed nor placed: it is
// handed over there (Verified) for PlaceVerified.
[[nodiscard]] StagedResult FetchStaged(const std::string& url, std::u16string_view target,
                                       const std::u16string* expectedDigest,
                                       const TransferLimits& limits, const StagedCheck& check = {},
                                       StagedBody* verified = nullptr);

// Starts the writeback of all the bodies, then flushes each and puts it in
// place, in their order: flushes whose data is already on its way share the
// file system's work. Stops at the
// first that fails: CannotPlace, or DownloadFailed with kDownloadWriteError
// when its flush failed; its staged file and those of the bodies after it
// are removed. *placed: how many were put in place, from the first. The list
// is empty on return.
[[nodiscard]] StagedResult PlaceVerified(std::vector<StagedBody>* bodies, size_t* placed);

}  // namespace vl
