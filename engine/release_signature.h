// Signed releases: with a minisign public key built into the program, a
// manifest counts only when "Update.txt.minisig" on the server shows that the
// key's owner signed exactly these bytes, and signed them no earlier than the
// newest manifest this installation accepted before (so an old, vulnerable
// release cannot be served again). Without a built-in key nothing is checked.
//
// Runs on the update run's thread (the worker, or the main thread in a check).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/rollout_file.h"
#include "engine/update_state.h"
#include "transfer/transfer_failure.h"

namespace vl {

inline constexpr char16_t kSignatureFile[] = u"Update.txt.minisig";
// The signing time of the newest manifest accepted, in section "Last".
inline constexpr char16_t kStateSignedTime[] = u"SignedTime";

// Reads the whole file into *bytes: false when it cannot be read or holds
// more than `limit` bytes. Also while our own writer holds the file.
[[nodiscard]] bool ReadBoundedFile(std::u16string_view path, std::uint64_t limit,
                                   std::string* bytes);

// The public key built into this program (the base64 line of a minisign
// public key), or empty. Fixed at build time, never read from a file.
std::string_view ReleasePublicKey();

enum class ReleaseSignature {
    Accepted,
    Missing,       // the signature could not be fetched
    Unreadable,    // not a signature file, or the manifest could not be read
    OtherKey,      // signed, but not with the built-in key
    NotMatching,   // the manifest or the trusted comment is not what was signed
    NoTime,        // validly signed, but without a signing time to order it by
    Older,         // validly signed, but earlier than the newest accepted one
    Future,        // validly signed, but dated too far beyond this machine's clock
    TooLarge,      // the signature file is longer than any minisign writes
    OtherChannel,  // validly signed, but for another channel
    OtherRole,     // a candidate signed as a channel's manifest, or the other way round
};

// What a signed file must show besides the key's signature. The defaults are
// the stable channel's Update.txt.
struct SignedFileRule {
    std::string path = "Update.txt";  // below the base URL; its signature is path + ".minisig"
    std::string channel = kStableChannel;
    bool candidate = false;    // signed as a rollout's candidate manifest
    bool namesChannel = true;  // false for a file whose own text names its channel
    std::int64_t newest = 0;   // the newest signing time accepted for it before
};

// The newest signing time accepted for the channel's manifest, kept in
// section "Last" for stable (as before channels) and in "Channel.<name>"
// otherwise, so that leaving a channel never refuses the stable release.
std::int64_t NewestAcceptedManifest(const UpdateState& state, std::string_view channel);

// A time kept in the state (unix seconds), 0 when missing or not one.
std::int64_t StoredSeconds(const UpdateState& state, const std::u16string& section,
                           const char16_t* key);

// The section of Config\Update.ini that holds what belongs to one channel.
std::u16string ChannelSection(std::string_view channel);

// How far a signing time may lie beyond this machine's clock: clocks drift,
// but a release dated days ahead would refuse every correctly dated one
// after it.
inline constexpr std::int64_t kSignedTimeSlackSeconds = 24 * 60 * 60;

// The check of one downloaded file (at manifestPath) against the signature
// file's text, for the given key and rule. On Accepted, *signedTime receives
// the file's signing time.
ReleaseSignature CheckReleaseSignature(std::u16string_view manifestPath,
                                       std::string_view signatureText, std::string_view publicKey,
                                       const SignedFileRule& rule, std::int64_t* signedTime);

// What the run's signature step found.
struct SignatureVerdict {
    bool accepted = true;
    ReleaseSignature outcome = ReleaseSignature::Accepted;
    std::int64_t signedTime = 0;  // the manifest's signing time; 0 without a key
    std::u16string why;           // a refusal's log line, for the user too
    TransferOutcome transfer;     // the signature's fetch, with the server's answer
};

// The run's step, after a signed file was downloaded to manifestPath.
// Without a built-in key: accepted at once, signed time 0. Otherwise fetches
// the signature past every cache, bounded in size and time, to
// "Update.txt.minisig.vltmp" (deleted again), and checks it against the rule
// and the clock (`now`). An accepted signing time is for RecordSignedTime
// once the file is in place. A refusal is for the caller to log; nothing on
// the disk but the staged signature was touched.
[[nodiscard]] SignatureVerdict AcceptReleaseSignature(const std::u16string& baseUrl,
                                                      const SignedFileRule& rule,
                                                      std::u16string_view manifestPath,
                                                      std::int64_t now);

// Records an accepted signing time (0: none to record) in the run's own
// document and, when newer than what the file holds, in Config\Update.ini as
// it is on the disk now: only "SignedTime" changes there, so a check never
// undoes what an update beside it wrote. Call it only once the manifest it
// belongs to has replaced Update.txt: an update that holds Update.txt keeps a
// check from both. False (and a log line) when the file could not be written.
[[nodiscard]] bool RecordSignedTime(UpdateState& state, std::string_view channel,
                                    std::int64_t signedTime);

// The same for any newer time kept under section/key: in the run's document,
// and merged into the file as it is on the disk now.
[[nodiscard]] bool RecordNewerTime(UpdateState& state, const std::u16string& section,
                                   const char16_t* key, std::int64_t seconds);

}  // namespace vl
