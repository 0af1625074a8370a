#include "engine/release_signature.h"

#include <cstdio>
#include <memory>

#include "engine/minisign.h"
#include "engine/update_run.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "transfer/download.h"

namespace vl {

namespace {

// Above any signature minisign writes (its comments are bounded at 1 KiB and
// 8 KiB); a longer body, decoded, is no signature and is not kept.
constexpr std::uint64_t kSignatureSizeLimit = 16 * 1024;

// Like the manifest's fetch: past caches, which would otherwise answer with a
// signature of the previous release beside a fresh manifest, and bounded in
// time, so that a server that drips cannot hold a check for ever.
const TransferLimits kSignatureLimits{kSignatureSizeLimit, kManifestTransferSeconds, true};

std::u16string ManifestTimeSection(std::string_view channel) {
    return channel == kStableChannel ? std::u16string(kStateSection) : ChannelSection(channel);
}

std::u16string RefusalText(ReleaseSignature outcome, const SignedFileRule& rule, int download,
                           std::int64_t signedTime, std::int64_t now) {
    const std::u16string file = platform::FromUtf8(rule.path);
    const std::int64_t newest = rule.newest;
    switch (outcome) {
        case ReleaseSignature::Missing:
            if (download == kDownloadHttpError) {
                return LogText(
                    u"Release signature refused: %s.minisig is missing (Download error "
                    u"%i)",
                    file, download);
            }
            return LogText(
                u"Release signature refused: %s.minisig could not be fetched "
                u"(Download error %i)",
                file, download);
        case ReleaseSignature::Unreadable:
            return LogText(u"Release signature refused: %s.minisig is unreadable", file);
        case ReleaseSignature::OtherKey:
            return LogText(u"Release signature refused: %s.minisig was made with another key",
                           file);
        case ReleaseSignature::NotMatching:
            return LogText(u"Release signature refused: %s does not match %s.minisig", file, file);
        case ReleaseSignature::NoTime:
            return LogText(u"Release signature refused: the trusted comment carries no timestamp");
        case ReleaseSignature::Older:
            return LogText(
                u"Release signature refused: %s was signed at %i, before the newest "
                u"accepted release (%i)",
                file, static_cast<long long>(signedTime), static_cast<long long>(newest));
        case ReleaseSignature::Future:
            return LogText(
                u"Release signature refused: %s was signed in the future (at %i; the "
                u"clock here reads %i)",
                file, static_cast<long long>(signedTime), static_cast<long long>(now));
        case ReleaseSignature::TooLarge:
            return LogText(u"Release signature refused: %s.minisig is larger than %i bytes", file,
                           static_cast<int>(kSignatureSizeLimit));
        case ReleaseSignature::OtherChannel:
            return LogText(u"Release signature refused: %s was signed for another channel than %s",
                           file, platform::FromUtf8(rule.channel));
        case ReleaseSignature::OtherRole:
            return LogText(rule.candidate
                               ? u"Release signature refused: %s was not signed as a rollout's "
                                 u"candidate"
                               : u"Release signature refused: %s was signed as a rollout's "
                                 u"candidate, not as the channel's release",
                           file);
        case ReleaseSignature::Accepted:
            break;
    }
    return {};
}

}  // namespace

// Through a C stream, which shares writing: the staged manifest is checked
// while our own writer still holds it (keeping every other writer out), and
// on Windows a reader that keeps writers out cannot open it then.
bool ReadBoundedFile(std::u16string_view path, std::uint64_t limit, std::string* bytes) {
    FILE* file = platform::OpenStdioFile(path, "rb");
    if (file == nullptr) return false;
    bytes->clear();
    char buffer[16 * 1024];
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        ok = n <= limit - bytes->size();
        if (ok) bytes->append(buffer, n);
    }
    ok = ok && std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::int64_t StoredSeconds(const UpdateState& state, const std::u16string& section,
                           const char16_t* key) {
    std::int64_t seconds = 0;
    const char16_t* value = state.document.GetValue(section.c_str(), key, nullptr);
    if (value == nullptr) return 0;
    return SignedTimeOf("timestamp:" + platform::ToUtf8(value), &seconds) ? seconds : 0;
}

std::u16string ChannelSection(std::string_view channel) {
    return u"Channel." + platform::FromUtf8(channel);
}

std::int64_t NewestAcceptedManifest(const UpdateState& state, std::string_view channel) {
    return StoredSeconds(state, ManifestTimeSection(channel), kStateSignedTime);
}

ReleaseSignature CheckReleaseSignature(std::u16string_view manifestPath,
                                       std::string_view signatureText, std::string_view publicKey,
                                       const SignedFileRule& rule, std::int64_t* signedTime) {
    MinisignPublicKey key;
    if (!ParseMinisignPublicKey(publicKey, &key)) return ReleaseSignature::OtherKey;
    std::string manifest;
    if (!ReadBoundedFile(manifestPath, UINT64_MAX, &manifest)) {
        return ReleaseSignature::Unreadable;
    }
    std::string comment;
    switch (CheckMinisignSignature(signatureText, manifest, key, &comment)) {
        case SignatureCheck::Valid:
            break;
        case SignatureCheck::Unreadable:
            return ReleaseSignature::Unreadable;
        case SignatureCheck::OtherKey:
            return ReleaseSignature::OtherKey;
        case SignatureCheck::NotMatching:
            return ReleaseSignature::NotMatching;
    }
    if (!SignedTimeOf(comment, signedTime)) return ReleaseSignature::NoTime;
    // Where the comment names them: a manifest signed for one channel, or as
    // a candidate, cannot be served as another's.
    if (rule.namesChannel && ChannelOf(comment) != rule.channel) {
        return ReleaseSignature::OtherChannel;
    }
    if (rule.namesChannel && IsCandidateSignature(comment) != rule.candidate) {
        return ReleaseSignature::OtherRole;
    }
    // The same signing time again is the same release (or a copy of its
    // signature): accepted, so a repeated run is never refused.
    if (*signedTime < rule.newest) return ReleaseSignature::Older;
    return ReleaseSignature::Accepted;
}

SignatureVerdict AcceptReleaseSignature(const std::u16string& baseUrl, const SignedFileRule& rule,
                                        std::u16string_view manifestPath, std::int64_t now) {
    SignatureVerdict verdict;
    const std::string_view key = ReleasePublicKey();
    if (key.empty()) return verdict;

    const std::u16string staged = std::u16string(kSignatureFile) + kTemporaryMark;
    verdict.transfer =
        DownloadFile(platform::ToAnsi(baseUrl + platform::FromUtf8(rule.path + ".minisig")), staged,
                     kSignatureLimits);
    const int download = verdict.transfer.code;
    std::string signatureText;
    const bool read =
        download == kDownloadOk && ReadBoundedFile(staged, kSignatureSizeLimit, &signatureText);
    platform::DeleteFileAt(staged);

    std::int64_t signedTime = 0;
    ReleaseSignature outcome = ReleaseSignature::Missing;
    if (download == kDownloadTooLarge) {
        outcome = ReleaseSignature::TooLarge;
    } else if (download == kDownloadOk) {
        outcome = read ? CheckReleaseSignature(manifestPath, signatureText, key, rule, &signedTime)
                       : ReleaseSignature::Unreadable;
    }
    if (outcome == ReleaseSignature::Accepted && signedTime > now + kSignedTimeSlackSeconds) {
        outcome = ReleaseSignature::Future;
    }
    if (outcome != ReleaseSignature::Accepted) {
        verdict.accepted = false;
        verdict.outcome = outcome;
        verdict.why = RefusalText(outcome, rule, download, signedTime, now);
        return verdict;
    }
    verdict.signedTime = signedTime;
    if (rule.path == "Update.txt") {
        WriteLog(u"Release signature accepted: signed at %i", static_cast<long long>(signedTime));
    } else {
        WriteLog(u"Release signature of %s accepted: signed at %i", platform::FromUtf8(rule.path),
                 static_cast<long long>(signedTime));
    }
    return verdict;
}

bool RecordSignedTime(UpdateState& state, std::string_view channel, std::int64_t signedTime) {
    if (RecordNewerTime(state, ManifestTimeSection(channel), kStateSignedTime, signedTime)) {
        return true;
    }
    WriteLog(u"Can't record the signing time in Config\\Update.ini");
    return false;
}

bool RecordNewerTime(UpdateState& state, const std::u16string& section, const char16_t* key,
                     std::int64_t seconds) {
    if (seconds <= 0) return true;
    const std::u16string text = platform::FromUtf8(std::to_string(seconds));
    if (seconds > StoredSeconds(state, section, key)) {
        state.document.SetValue(section.c_str(), key, text.c_str());
    }
    // Merged into the file as it is now, not as this run loaded it: whatever
    // else changed there meanwhile (an update's "Hash" and "Dirty") stays.
    std::unique_ptr<UpdateState> onDisk = LoadUpdateState();
    if (seconds <= StoredSeconds(*onDisk, section, key)) return true;
    onDisk->document.SetValue(section.c_str(), key, text.c_str());
    return SaveUpdateState(*onDisk);
}

}  // namespace vl
