// The commands that sign Update.txt and check its signature.
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/minisign.h"
#include "engine/release_signature.h"
#include "platform/text.h"
#include "tools/publish/commands.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/publishing.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/report.h"
#include "tools/publish/signing.h"

namespace vl::publish {

namespace {

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

int RunSign(const std::string& keyFile, const std::string& folder) {
    SecretKey key;
    if (!ReadSecretKey(keyFile, &key) || !EnterReleaseFolder(folder)) return kExitFailed;
    std::string manifest;
    if (!ReadWholeFile(kManifestFileName, &manifest)) {
        ReportError("the folder " + Quoted(folder) + " holds no readable Update.txt");
        return kExitFailed;
    }
    const std::int64_t now = Now();
    if (!ClockAllowsSigning(key, now) || !WriteSignature(SignatureText(key, manifest, now))) {
        return kExitFailed;
    }
    ReportError(std::string("wrote ") + kSignatureFileName);
    return kExitDone;
}

int RunPublishAndSign(const std::string& keyFile, const std::string& folder) {
    SecretKey key;
    if (!ReadSecretKey(keyFile, &key) || !EnterReleaseFolder(folder)) return kExitFailed;
    // Asked before publishing: the signature that shows the clock wrong is
    // the one a new manifest would remove.
    const std::int64_t now = Now();
    if (!ClockAllowsSigning(key, now)) return kExitFailed;
    std::string manifest;
    if (!PublishManifest(folder, true, &manifest)) return kExitFailed;
    if (!WriteSignature(SignatureText(key, manifest, now))) {
        ReportError("Update.txt is written but not signed; sign it with vellacor-publish --sign");
        return kExitFailed;
    }
    ReportError(std::string("wrote ") + kSignatureFileName);
    return kExitDone;
}

int RunVerifyWithSignature(const std::string& folder, const std::string& publicKey) {
    MinisignPublicKey parsed;
    if (!ParseMinisignPublicKey(publicKey, &parsed)) {
        ReportError("the public key is not a minisign public key (the RW... line)");
        return kExitUsage;
    }
    // RunVerify enters the folder, or fails before it does.
    const std::filesystem::path at = std::filesystem::absolute(folder);
    const int files = RunVerify(folder);
    std::string signatureText;
    if (!ReadWholeFile((at / kSignatureFileName).string(), &signatureText)) {
        std::printf("signature: %s is missing or unreadable\n", kSignatureFileName.c_str());
        return kExitFailed;
    }
    std::int64_t signedTime = 0;
    const char* problem = nullptr;
    switch (CheckReleaseSignature(platform::FromUtf8((at / kManifestFileName).string()),
                                  signatureText, publicKey, 0, &signedTime)) {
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
        default:
            problem = "is not a minisign signature of a readable Update.txt";
            break;
    }
    if (problem != nullptr) {
        std::printf("signature: %s %s\n", kSignatureFileName.c_str(), problem);
        return kExitFailed;
    }
    ReportError("the signature is valid, made at " + std::to_string(signedTime));
    return files;
}

}  // namespace vl::publish
