#include "engine/minisign.h"

#include <sodium.h>

#include <cstring>
#include <limits>

#include "runtime/base64.h"

namespace vl {

namespace {

constexpr std::size_t kSignatureBlobSize = 2 + kMinisignKeyIdSize + kEd25519SignatureSize;
constexpr std::size_t kPublicKeyBlobSize = 2 + kMinisignKeyIdSize + kEd25519PublicKeySize;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The file's lines without their ends; a CR before the LF is dropped too, so
// a file that passed through a Windows editor still reads.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool VerifyDetached(const unsigned char* signature, const unsigned char* message, std::size_t size,
                    const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

}  // namespace

bool StartSodium() { return sodium_init() >= 0; }

bool ParseMinisignPublicKey(std::string_view line, MinisignPublicKey* key) {
    std::vector<unsigned char> blob;
    if (!DecodeBase64(line, kPublicKeyBlobSize, &blob) || blob[0] != 'E' || blob[1] != 'd') {
        return false;
    }
    std::memcpy(key->keyId.data(), blob.data() + 2, kMinisignKeyIdSize);
    std::memcpy(key->key.data(), blob.data() + 2 + kMinisignKeyIdSize, kEd25519PublicKeySize);
    return true;
}

std::array<unsigned char, 64> PrehashForSignature(std::string_view message) {
    std::array<unsigned char, 64> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    return digest;
}

SignatureCheck CheckMinisignSignature(std::string_view signatureText, std::string_view message,
                                      const MinisignPublicKey& key, std::string* trustedComment) {
    if (!StartSodium()) return SignatureCheck::Unreadable;
    std::vector<std::string_view> lines = Lines(signatureText);
    if (lines.size() == 5 && lines[4].empty()) lines.pop_back();
    std::vector<unsigned char> blob;
    std::vector<unsigned char> global;
    if (lines.size() != 4 || !StartsWith(lines[0], kUntrustedCommentPrefix) ||
        !StartsWith(lines[2], kTrustedCommentPrefix) ||
        !DecodeBase64(lines[1], kSignatureBlobSize, &blob) ||
        !DecodeBase64(lines[3], kEd25519SignatureSize, &global)) {
        return SignatureCheck::Unreadable;
    }
    const bool prehashed = blob[0] == 'E' && blob[1] == 'D';
    if (!prehashed && !(blob[0] == 'E' && blob[1] == 'd')) return SignatureCheck::Unreadable;
    if (std::memcmp(blob.data() + 2, key.keyId.data(), kMinisignKeyIdSize) != 0) {
        return SignatureCheck::OtherKey;
    }
    const unsigned char* signature = blob.data() + 2 + kMinisignKeyIdSize;
    bool fileMatches = false;
    if (prehashed) {
        const std::array<unsigned char, 64> digest = PrehashForSignature(message);
        fileMatches = VerifyDetached(signature, digest.data(), digest.size(), key);
    } else {
        fileMatches = VerifyDetached(
            signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key);
    }
    if (!fileMatches) return SignatureCheck::NotMatching;

    // The global signature covers the file's signature and the trusted
    // comment, so the comment cannot be moved onto another signature.
    const std::string_view comment = lines[2].substr(std::strlen(kTrustedCommentPrefix));
    std::vector<unsigned char> signedComment(signature, signature + kEd25519SignatureSize);
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    if (!VerifyDetached(global.data(), signedComment.data(), signedComment.size(), key)) {
        return SignatureCheck::NotMatching;
    }
    trustedComment->assign(comment);
    return SignatureCheck::Valid;
}

bool SignedTimeOf(std::string_view trustedComment, std::int64_t* seconds) {
    constexpr std::string_view kField = "timestamp:";
    while (true) {
        const std::size_t tab = trustedComment.find('\t');
        const std::string_view field = trustedComment.substr(0, tab);
        if (StartsWith(field, kField) && field.size() > kField.size()) {
            std::int64_t value = 0;
            for (const char c : field.substr(kField.size())) {
                if (c < '0' || c > '9' ||
                    value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
                    return false;
                }
                value = value * 10 + (c - '0');
            }
            *seconds = value;
            return true;
        }
        if (tab == std::string_view::npos) return false;
        trustedComment.remove_prefix(tab + 1);
    }
}

}  // namespace vl
