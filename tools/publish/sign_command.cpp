// Signing Update.txt in minisign's format with a minisign secret key, and
// checking such a signature, so that a publisher needs no second tool.
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/minisign.h"
#include "engine/release_signature.h"
#include "platform/text.h"
#include "tools/publish/commands.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/report.h"

namespace vl::publish {

namespace {

// "Ed" | KDF | "B2" | salt (32) | opslimit (8) | memlimit (8) | key id (8) |
// secret key (64) | checksum (32).
constexpr std::size_t kSecretBlobSize = 158;
constexpr std::size_t kKeyIdAt = 54;
constexpr std::size_t kSecretKeyAt = kKeyIdAt + kMinisignKeyIdSize;

struct SecretKey {
    std::vector<unsigned char> keyId;
    std::vector<unsigned char> secret;  // libsodium's 64 bytes
};

bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return static_cast<bool>(in);
}

bool ReadSecretKey(const std::string& path, SecretKey* key) {
    std::string text;
    if (!ReadText(path, &text)) {
        ReportError("the key file " + Quoted(path) + " cannot be read");
        return false;
    }
    std::istringstream lines(text);
    std::string comment, encoded;
    std::getline(lines, comment);
    std::getline(lines, encoded);
    if (!encoded.empty() && encoded.back() == '\r') encoded.pop_back();
    std::vector<unsigned char> blob;
    if (comment.rfind(kUntrustedCommentPrefix, 0) != 0 ||
        !DecodeBase64(encoded, kSecretBlobSize, &blob) || blob[0] != 'E' || blob[1] != 'd') {
        ReportError(Quoted(path) + " is not a minisign secret key");
        return false;
    }
    if (blob[2] != 0 || blob[3] != 0) {
        ReportError(Quoted(path) + " is protected by a password, which this tool does not read; "
                    "sign with `minisign -S` instead (or use a key made with `minisign -G -W`)");
        sodium_memzero(blob.data(), blob.size());
        return false;
    }
    key->keyId.assign(blob.begin() + kKeyIdAt, blob.begin() + kSecretKeyAt);
    key->secret.assign(blob.begin() + kSecretKeyAt, blob.begin() + kSecretKeyAt + 64);
    sodium_memzero(blob.data(), blob.size());
    // The key's second half is its public key: a damaged file shows here,
    // before it signs something no client can verify.
    unsigned char publicKey[32];
    unsigned char derived[64];
    crypto_sign_seed_keypair(publicKey, derived, key->secret.data());
    const bool whole = std::memcmp(derived, key->secret.data(), sizeof derived) == 0;
    sodium_memzero(derived, sizeof derived);
    if (!whole) ReportError(Quoted(path) + " is damaged: its secret and public halves differ");
    return whole;
}

std::string Signature(const SecretKey& key, const std::string& manifest, std::int64_t now) {
    const std::array<unsigned char, 64> digest = PrehashForSignature(manifest);
    std::vector<unsigned char> blob = {'E', 'D'};
    blob.insert(blob.end(), key.keyId.begin(), key.keyId.end());
    unsigned char signature[kEd25519SignatureSize];
    crypto_sign_detached(signature, nullptr, digest.data(), digest.size(), key.secret.data());
    blob.insert(blob.end(), signature, signature + sizeof signature);

    const std::string comment =
        "timestamp:" + std::to_string(now) + "\tfile:" + kManifestFile + "\thashed";
    std::vector<unsigned char> signedComment(signature, signature + sizeof signature);
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    unsigned char global[kEd25519SignatureSize];
    crypto_sign_detached(global, nullptr, signedComment.data(), signedComment.size(),
                         key.secret.data());
    return std::string(kUntrustedCommentPrefix) + "signature from vellacor-publish secret key\n" +
           EncodeBase64(blob.data(), blob.size()) + "\n" + kTrustedCommentPrefix + comment + "\n" +
           EncodeBase64(global, sizeof global) + "\n";
}

}  // namespace

int RunSign(const std::string& keyFile, const std::string& folder) {
    if (!StartSodium()) {
        ReportError("libsodium cannot start");
        return kExitFailed;
    }
    SecretKey key;
    if (!ReadSecretKey(keyFile, &key)) return kExitFailed;
    std::string manifest;
    bool readable = EnterReleaseFolder(folder);
    if (readable && !ReadText(kManifestFile, &manifest)) {
        ReportError("the folder " + Quoted(folder) + " holds no readable Update.txt");
        readable = false;
    }
    const std::string text = readable ? Signature(key, manifest, std::time(nullptr)) : "";
    sodium_memzero(key.secret.data(), key.secret.size());
    if (!readable) return kExitFailed;
    const std::vector<Problem> problems =
        WriteReplacing(kSignatureFileName, text, [](std::u16string_view) { return std::vector<Problem>(); });
    if (!problems.empty()) {
        ReportProblems(problems);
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
    if (!ReadText((at / kSignatureFileName).string(), &signatureText)) {
        std::printf("signature: %s is missing or unreadable\n", kSignatureFileName);
        return kExitFailed;
    }
    std::int64_t signedTime = 0;
    const char* problem = nullptr;
    switch (CheckReleaseSignature(platform::FromUtf8((at / kManifestFile).string()),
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
        std::printf("signature: %s %s\n", kSignatureFileName, problem);
        return kExitFailed;
    }
    ReportError("the signature is valid, made at " + std::to_string(signedTime));
    return files;
}

}  // namespace vl::publish
