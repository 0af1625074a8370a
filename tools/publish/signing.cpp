/*
 * Reads an unencrypted minisign secret key and makes, checks and stores minisign signatures with
 * it. ReadSecretKey must succeed first: it starts libsodium and fills the SecretKey that the other
 * functions sign and compare with. SignatureText only builds the four-line text; WriteSignature
 * and WriteIndexSignature put such a text on disk. Before signing, ClockAllowsSigningAt reads the
 * signature already in place, so that one key's timestamps do not run backwards for the same file.
 */
#include "tools/publish/signing.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sstream>

#include "engine/minisign.h"
#include "engine/patch_index.h"
#include "runtime/base64.h"
#include "tools/publish/manifest_write.h"
#include "tools/publish/release_folder.h"
#include "tools/publish/report.h"

namespace vl::publish {

namespace {

// "Ed" | KDF | "B2" | salt (32) | opslimit (8) | memlimit (8) | key id (8) |
// secret key (64) | checksum (32).
constexpr std::size_t kSecretBlobSize = 158;
// The fields before the key id take 2 + 2 + 2 + 32 + 8 + 8 = 54 bytes.
constexpr std::size_t kKeyIdAt = 54;
// 54 + 8 = 62; the secret key fills bytes 62 to 125 and the checksum the last 32 of the 158.
constexpr std::size_t kSecretKeyAt = kKeyIdAt + kMinisignKeyIdSize;
constexpr std::size_t kSecretKeySize = 64;
// An Ed25519 secret key in libsodium's form is the 32-byte seed followed by the 32-byte public
// key, so the public half starts at 64 - 32 = 32.
constexpr std::size_t kPublicKeyInSecret = kSecretKeySize - kEd25519PublicKeySize;
// "ED" or "Ed" | key id (8) | signature (64).
constexpr std::size_t kSignatureBlobSize = 2 + kMinisignKeyIdSize + kEd25519SignatureSize;

// The file's first lines, a CR before each LF dropped.
std::vector<std::string> FirstLines(const std::string& text, std::size_t count) {
    std::istringstream in(text);
    // The result has exactly `count` entries, empty where the text ends early, so callers may
    // index it without checking its size.
    std::vector<std::string> lines(count);
    for (std::string& line : lines) {
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

// Gives the seconds with a readable date, such as "0 (1970-01-01 00:00:00 UTC)", or the bare
// number when the time cannot be put as a date.
std::string UtcTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    const std::tm* parts = std::gmtime(&time);
    char text[32];
    if (parts == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", parts) == 0) {
        return std::to_string(seconds);
    }
    return std::to_string(seconds) + " (" + text + ")";
}

// The signing time of the signature at `path` when this key made it, the
// trusted comment shown true by the global signature. The file signature is
// not asked for: the manifest may have changed since, and the time a client
// may have accepted stays the same. A signature of another key, or none, has
// no time that matters to this key's clients.
bool OwnSigningTime(const SecretKey& key, const std::string& path, std::int64_t* seconds) {
    std::string text;
    if (!ReadWholeFile(path, &text)) return false;
    const std::vector<std::string> lines = FirstLines(text, 4);
    std::vector<unsigned char> blob;
    std::vector<unsigned char> global;
    // The order matters: the key ids are compared only once the blob has decoded, because memcmp
    // reads bytes 2 to 9 of it.
    if (lines[2].rfind(kTrustedCommentPrefix, 0) != 0 ||
        !DecodeBase64(lines[1], kSignatureBlobSize, &blob) ||
        !DecodeBase64(lines[3], kEd25519SignatureSize, &global) ||
        std::memcmp(blob.data() + 2, key.keyId.data(), kMinisignKeyIdSize) != 0) {
        return false;
    }
    const std::string comment = lines[2].substr(std::strlen(kTrustedCommentPrefix));
    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix. Those bytes are rebuilt here in that order; the algorithm letters and the key id are
    // not part of them.
    std::vector<unsigned char> signedComment(blob.begin() + 2 + kMinisignKeyIdSize, blob.end());
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global.data(), signedComment.data(), signedComment.size(),
                                    key.secret.data() + kPublicKeyInSecret) != 0) {
        return false;
    }
    // A valid comment without a time gives false, which the caller treats like having no earlier
    // signature.
    return SignedTimeOf(comment, seconds);
}

}  // namespace

SecretKey::~SecretKey() {
    // sodium_memzero is used because a compiler may drop an ordinary memset on memory that is
    // about to be freed.
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
}

// On false *key may already be filled, as with a damaged file, and must not be used.
bool ReadSecretKey(const std::string& path, SecretKey* key) {
    if (!StartSodium()) {
        ReportError("libsodium cannot start");
        return false;
    }
    std::string text;
    if (!ReadWholeFile(path, &text)) {
        ReportError("the key file " + Quoted(path) + " cannot be read");
        return false;
    }
    const std::vector<std::string> lines = FirstLines(text, 2);
    std::vector<unsigned char> blob;
    // The letters "Ed" are looked at only after decoding succeeded, so the indexing stays in
    // range.
    if (lines[0].rfind(kUntrustedCommentPrefix, 0) != 0 ||
        !DecodeBase64(lines[1], kSecretBlobSize, &blob) || blob[0] != 'E' || blob[1] != 'd') {
        ReportError(Quoted(path) + " is not a minisign secret key");
        return false;
    }
    // These two bytes name the key derivation; both are zero when the key is stored without a
    // password. Otherwise the bytes from 54 on are encrypted and would give a meaningless key.
    if (blob[2] != 0 || blob[3] != 0) {
        ReportError(Quoted(path) +
                    " is protected by a password, which this tool does not read; "
                    "sign with `minisign -S` instead (or use a key made with `minisign -G -W`)");
        sodium_memzero(blob.data(), blob.size());
        return false;
    }
    key->keyId.assign(blob.begin() + kKeyIdAt, blob.begin() + kSecretKeyAt);
    key->secret.assign(blob.begin() + kSecretKeyAt, blob.begin() + kSecretKeyAt + kSecretKeySize);
    // The decoded copy is wiped as soon as its parts are in *key.
    sodium_memzero(blob.data(), blob.size());
    // The key's second half is its public key: a damaged file shows here,
    // before it signs something no client can verify.
    unsigned char publicKey[kEd25519PublicKeySize];
    unsigned char derived[kSecretKeySize];
    // The seed is the first 32 bytes of the secret key. Deriving the pair from it must give back
    // the same 64 bytes; a changed byte in either half makes the comparison fail.
    crypto_sign_seed_keypair(publicKey, derived, key->secret.data());
    const bool whole = std::memcmp(derived, key->secret.data(), sizeof derived) == 0;
    sodium_memzero(derived, sizeof derived);
    if (!whole) ReportError(Quoted(path) + " is damaged: its secret and public halves differ");
    return whole;
}

// Looks at the signature by its relative name, so the release folder must be the working
// directory.
bool ClockAllowsSigning(const SecretKey& key, std::int64_t now) {
    return ClockAllowsSigningAt(key, now, kSignatureFileName, kSignatureFileName);
}

bool ClockAllowsSigningAt(const SecretKey& key, std::int64_t now, const std::string& path,
                          const std::string& shown) {
    std::int64_t signedAt = 0;
    // Equal times pass: after a signature at 1000, signing at 1000 is allowed and at 999 refused.
    // With no signature by this key there is nothing to compare, and signing is allowed.
    if (!OwnSigningTime(key, path, &signedAt) || now >= signedAt) return true;
    ReportError("the clock says " + UtcTime(now) + ", but this key signed " + shown + " at " +
                UtcTime(signedAt) +
                ": clients that accepted that signature would refuse an earlier one. Correct the "
                "clock, then sign again; nothing written");
    return false;
}

std::string SignatureText(const SecretKey& key, const std::string& bytes, std::int64_t now,
                          const std::string& fileName, const std::vector<std::string>& fields) {
    // What is signed is the 64-byte hash, not the bytes themselves; the letters "ED" below mark
    // that prehashed form.
    const std::array<unsigned char, 64> digest = PrehashForSignature(bytes);
    std::vector<unsigned char> blob = {'E', 'D'};
    blob.insert(blob.end(), key.keyId.begin(), key.keyId.end());
    unsigned char signature[kEd25519SignatureSize];
    crypto_sign_detached(signature, nullptr, digest.data(), digest.size(), key.secret.data());
    blob.insert(blob.end(), signature, signature + sizeof signature);

    // Parts are separated by tabs, for example "timestamp:1000", "file:Update.txt", any fields,
    // then "hashed". The comment is one line of the text, so neither the file name nor a field may
    // hold a line break.
    std::string comment = "timestamp:" + std::to_string(now) + "\tfile:" + fileName;
    for (const std::string& field : fields) comment += "\t" + field;
    comment += "\thashed";
    // Signing the file signature together with the comment binds the two: neither the time nor a
    // field can be changed, or moved to another signature, without the global signature failing.
    std::vector<unsigned char> signedComment(signature, signature + sizeof signature);
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    unsigned char global[kEd25519SignatureSize];
    crypto_sign_detached(global, nullptr, signedComment.data(), signedComment.size(),
                         key.secret.data());
    // The comment must be written exactly as it was signed. The untrusted comment is covered by
    // neither signature, so its wording is free.
    return std::string(kUntrustedCommentPrefix) + "signature from vellacor-publish secret key\n" +
           EncodeBase64(blob.data(), blob.size()) + "\n" + kTrustedCommentPrefix + comment + "\n" +
           EncodeBase64(global, sizeof global) + "\n";
}

bool IsOwnSignature(const SecretKey& key, const std::string& signatureText,
                    const std::string& bytes, std::string* trustedComment) {
    MinisignPublicKey publicKey;
    // The public key is taken from the secret key itself, so the check asks whether this very key
    // signed the bytes, with no separate public key file.
    std::copy(key.keyId.begin(), key.keyId.end(), publicKey.keyId.begin());
    std::copy(key.secret.begin() + kPublicKeyInSecret, key.secret.end(), publicKey.key.begin());
    return CheckMinisignSignature(signatureText, bytes, publicKey, trustedComment) ==
           SignatureCheck::Valid;
}

// Writes to a relative name, so the release folder must already be entered. The callback adds no
// checks of its own, and an empty list of problems means success.
bool WriteSignature(const std::string& text) {
    const std::vector<Problem> problems = WriteReplacing(
        kSignatureFileName, text, [](std::u16string_view) { return std::vector<Problem>(); });
    ReportProblems(problems);
    return problems.empty();
}

bool WriteIndexSignature(const std::string& text) {
    const std::vector<Problem> problems = WriteReplacingBeside(
        kPatchIndexSignaturePath, text, [](std::u16string_view) { return std::vector<Problem>(); });
    ReportProblems(problems);
    return problems.empty();
}

}  // namespace vl::publish
