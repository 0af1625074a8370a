// Signing Update.txt in minisign's format with a minisign secret key made
// without a password, so that a publisher needs no second tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::publish {

// The key id and libsodium's 64-byte secret key (whose second half is the
// public key). Wiped when it goes.
struct SecretKey {
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();

    std::vector<unsigned char> keyId;
    std::vector<unsigned char> secret;
};

// Starts libsodium and reads the key file. On failure it has said why.
bool ReadSecretKey(const std::string& path, SecretKey* key);

// Whether `now` may sign in the working directory (the release folder): not
// when the folder's Update.txt.minisig was made with this key at a later
// time, since clients that accepted that one would refuse a signature dated
// earlier. On refusal it has said why.
bool ClockAllowsSigning(const SecretKey& key, std::int64_t now);

// The same for the signature file at `path`, named `shown` in the refusal.
bool ClockAllowsSigningAt(const SecretKey& key, std::int64_t now, const std::string& path,
                          const std::string& shown);

// The text of a signature of these bytes, signed at `now`, for the file of
// this name (its trusted comment names it, as minisign's does), with the
// further fields of the trusted comment between the name and "hashed".
std::string SignatureText(const SecretKey& key, const std::string& bytes, std::int64_t now,
                          const std::string& fileName, const std::vector<std::string>& fields = {});

// Whether the signature text is this key's valid signature of the bytes; its
// trusted comment then goes to *trustedComment.
bool IsOwnSignature(const SecretKey& key, const std::string& signatureText,
                    const std::string& bytes, std::string* trustedComment);

// Puts the manifest's signature in place in the working directory. On
// failure it has said why.
bool WriteSignature(const std::string& text);

// The same for the signature of the patch index, Update.d/patches.txt.minisig.
bool WriteIndexSignature(const std::string& text);

}  // namespace vl::publish
