// minisign's public keys and signature files, checked with libsodium's
// Ed25519 and BLAKE2b. Both signature forms are read: "ED" (the file's
// BLAKE2b-512 digest is signed, minisign's default) and the legacy "Ed" (the
// file itself is signed). Pure functions over bytes; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

inline constexpr std::size_t kMinisignKeyIdSize = 8;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;
inline constexpr char kUntrustedCommentPrefix[] = "untrusted comment: ";
inline constexpr char kTrustedCommentPrefix[] = "trusted comment: ";

struct MinisignPublicKey {
    std::array<unsigned char, kMinisignKeyIdSize> keyId{};
    std::array<unsigned char, kEd25519PublicKeySize> key{};
};

// The base64 line of a public key file (what `minisign -P` takes). False
// when it is not exactly one Ed25519 minisign key.
bool ParseMinisignPublicKey(std::string_view line, MinisignPublicKey* key);

enum class SignatureCheck {
    Valid,
    Unreadable,   // not a minisign signature file
    OtherKey,     // made with a key whose id is not the trusted one
    NotMatching,  // the file or the trusted comment is not what was signed
};

// Checks a signature file's text against the signed bytes. Only on Valid
// does *trustedComment receive the trusted comment.
SignatureCheck CheckMinisignSignature(std::string_view signatureText, std::string_view message,
                                      const MinisignPublicKey& key, std::string* trustedComment);

// The seconds of the "timestamp:<seconds>" field of a trusted comment (fields
// are separated by tabs). False when there is none or it is not a number.
bool SignedTimeOf(std::string_view trustedComment, std::int64_t* seconds);

// The BLAKE2b-512 digest that an "ED" signature signs.
std::array<unsigned char, 64> PrehashForSignature(std::string_view message);

// libsodium's own start-up; false when it cannot run here.
bool StartSodium();

}  // namespace vl
