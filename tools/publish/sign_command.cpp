// The commands that sign Update.txt and check its signature.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "engine/minisign.h"
#include "engine/patch_index.h"
#include "engine/release_signature.h"
#include "platform/text.h"
#include "tools/publish/commands.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/publishing.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/report.h"
#include "tools/publish/signing.h"
#include "tools/publish/stream_digest.h"

namespace vl::publish {

namespace {

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The name the index's signature gives it, as minisign's would.
std::string IndexFileName() {
    const std::string path = kPatchIndexPath;
    // Cuts the path after its last slash; a path without one stays whole, since npos + 1 is 0.
    return path.substr(path.rfind('/') + 1);
}

// The folder's patch index, when there is one. False, having said why, when
// one is there but is no index: nothing is signed then.
bool ReadIndex(const std::string& manifest, bool* hasIndex, std::string* index) {
    // The link itself is looked at, not its target, so a dangling link counts as an index that is
    // there and then fails as unreadable.
    std::error_code error;
    *hasIndex = std::filesystem::exists(std::filesystem::symlink_status(kPatchIndexPath, error));
    if (!*hasIndex) return true;
    PatchIndex parsed;
    std::string why;
    if (!ReadWholeFile(kPatchIndexPath, index)) {
        ReportError(std::string(kPatchIndexPath) + " cannot be read; nothing signed");
        return false;
    }
    if (!parsed.Parse(*index, &why)) {
        ReportError(std::string(kPatchIndexPath) + " is no patch index (" + why +
                    "); nothing signed");
        return false;
    }
    // An index for another manifest is only reported. The function still returns true, so RunSign
    // goes on to sign both files.
    if (parsed.ManifestDigest() != DigestOfBytes(manifest)) {
        ReportError(std::string(kPatchIndexPath) +
                    " belongs to another Update.txt, so clients pass it over; publish with "
                    "--patches-from to make one for this Update.txt");
    }
    return true;
}

// Needs the release folder as working directory. By now Update.txt is already signed, so a failure
// here leaves that signature standing and tells how to finish the index.
bool SignIndex(const SecretKey& key, const std::string& index, std::int64_t now) {
    if (!WriteIndexSignature(SignatureText(key, index, now, IndexFileName()))) {
        ReportError(std::string(kPatchIndexPath) +
                    " is written but not signed; sign it with vellacor-publish --sign");
        return false;
    }
    // ReportError carries notices of success too; a call to it does not by itself mean failure.
    ReportError(std::string("wrote ") + kPatchIndexSignaturePath);
    return true;
}

}  // namespace

// Signs an Update.txt that already exists. Everything that can refuse, from the key to the index
// and the clock, comes before the first write, so a refusal leaves the old signature untouched.
int RunSign(const std::string& keyFile, const std::string& folder) {
    SecretKey key;
    // The key is read before the folder is entered, since a relative key path counts from the
    // directory the command was started in. The file names used below are relative to the release
    // folder.
    if (!ReadSecretKey(keyFile, &key) || !EnterReleaseFolder(folder)) return kExitFailed;
    std::string manifest;
    if (!ReadWholeFile(kManifestFileName, &manifest)) {
        ReportError("the folder " + Quoted(folder) + " holds no readable Update.txt");
        return kExitFailed;
    }
    bool hasIndex = false;
    std::string index;
    if (!ReadIndex(manifest, &hasIndex, &index)) return kExitFailed;
    // One time serves both signatures, so manifest and index carry the same timestamp.
    const std::int64_t now = Now();
    if (!ClockAllowsSigning(key, now) ||
        !WriteSignature(SignatureText(key, manifest, now, kManifestFileName))) {
        return kExitFailed;
    }
    ReportError(std::string("wrote ") + kSignatureFileName);
    // The condition groups as (!hasIndex || SignIndex(...)): without an index the command is done,
    // otherwise the result hangs on signing it.
    return !hasIndex || SignIndex(key, index, now) ? kExitDone : kExitFailed;
}

// Publishes the folder and signs what Publish hands back in memory, rather than reading the files
// again. What is signed is therefore exactly what was published.
int RunPublishAndSign(const std::string& keyFile, const std::string& folder,
                      const std::vector<std::string>& oldReleases) {
    SecretKey key;
    std::vector<OldRelease> olds;
    // Key and old releases are looked up before the folder is entered, so their relative paths
    // still count from the starting directory.
    if (!ReadSecretKey(keyFile, &key) || !FindOldReleases(oldReleases, &olds) ||
        !EnterReleaseFolder(folder)) {
        return kExitFailed;
    }
    // Asked before publishing: the signature that shows the clock wrong is
    // the one a new manifest would remove.
    const std::int64_t now = Now();
    if (!ClockAllowsSigning(key, now)) return kExitFailed;
    Publication publication;
    // The result is kept rather than acted on at once: Publish can return false and yet have
    // filled in publication.manifest, which then still needs a signature.
    const bool published = Publish(folder, olds, true, &publication);
    // A manifest written without its index is signed all the same: clients
    // need its signature either way.
    if (publication.manifest.empty()) return kExitFailed;
    if (!WriteSignature(SignatureText(key, publication.manifest, now, kManifestFileName))) {
        ReportError("Update.txt is written but not signed; sign it with vellacor-publish --sign");
        return kExitFailed;
    }
    ReportError(std::string("wrote ") + kSignatureFileName);
    // The manifest is signed by now, but a failed publication still fails the command, and no
    // index is signed.
    if (!published) return kExitFailed;
    // Without old releases there is no index to sign. With them, the index gets the same timestamp
    // as the manifest.
    return olds.empty() || SignIndex(key, publication.index, now) ? kExitDone : kExitFailed;
}

// Checks the files and the signature in one run. The exit code is the files' own result when the
// signature holds, and a failure when it does not.
int RunVerifyWithSignature(const std::string& folder, const std::string& publicKey) {
    MinisignPublicKey parsed;
    // Parsed only to tell a mistyped key from a bad signature: a bad argument ends with kExitUsage
    // before any file is read.
    if (!ParseMinisignPublicKey(publicKey, &parsed)) {
        ReportError("the public key is not a minisign public key (the RW... line)");
        return kExitUsage;
    }
    // RunVerify enters the folder, or fails before it does.
    const std::filesystem::path at = std::filesystem::absolute(folder);
    // The result waits until the end, so a folder with wrong files still has its signature checked
    // and reported.
    const int files = RunVerify(folder);
    std::string signatureText;
    if (!ReadWholeFile((at / kSignatureFileName).string(), &signatureText)) {
        std::printf("signature: %s is missing or unreadable\n", kSignatureFileName.c_str());
        return kExitFailed;
    }
    std::int64_t signedTime = 0;
    // Stays null only for Accepted; each other outcome sets a text, and the default branch catches
    // those not named.
    const char* problem = nullptr;
    switch (CheckReleaseSignature(platform::FromUtf8((at / kManifestFileName).string()),
                                  signatureText, publicKey, SignedFileRule{}, &signedTime)) {
        case ReleaseSignature::Accepted:
            break;
        case ReleaseSignature::OtherKey:
            problem = "made with another key";
            break;
        case ReleaseSignature::NotMatching:
            problem = "does not match Update.txt";
            break;
        case ReleaseSignature::NoTime:
            problem = "carries no timestamp in its trusted comment";
            break;
        case ReleaseSignature::OtherChannel:
        case ReleaseSignature::OtherRole:
            problem = "was made for another channel, or for a rollout's candidate";
            break;
        default:
            problem = "is not a minisign signature of a readable Update.txt";
            break;
    }
    if (problem != nullptr) {
        std::printf("signature: %s %s\n", kSignatureFileName.c_str(), problem);
        return kExitFailed;
    }
    // Reports on the signature alone, as unix seconds. It can appear even when the files failed,
    // which the returned value then shows.
    ReportError("the signature is valid, made at " + std::to_string(signedTime));
    return files;
}

}  // namespace vl::publish
