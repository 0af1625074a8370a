// Protection of small secrets for the current user (a stored proxy password):
// what one user protects, only the same user on the same machine can
// unprotect. On Windows this is the data protection API for the current user,
// without a prompt; elsewhere a random per-user key in a private settings
// folder seals the bytes with AES-256-GCM. The bytes are opaque to callers.
// May be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class UserSecretResult {
    Ok,
    NoKey,    // the user's protection is not available (no key can be had safely)
    Damaged,  // the protected bytes do not open for this user
};

UserSecretResult ProtectUserSecret(std::string_view plain, std::string* protectedBytes);
UserSecretResult UnprotectUserSecret(std::string_view protectedBytes, std::string* plain);

// Overwrites memory that held a secret, in a way the compiler keeps.
void WipeSecret(void* data, size_t size);

// A short ASCII name of the scheme, part of the stored text's mark so that a
// value protected by one build is never fed to another's scheme.
const char* UserSecretScheme();

}  // namespace platform
