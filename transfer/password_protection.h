// The stored form of the proxy password. The password is sealed with a
// per-user key (256 random bits in a 0600 file in the user's settings folder)
// by AES-256-GCM with a fresh nonce, and stored as ASCII text: a fixed mark,
// then base64 of nonce, ciphertext and tag. Another user, or another machine,
// cannot open it.
#pragma once

#include <string>
#include <string_view>

namespace vl {

inline constexpr char16_t kProtectedMark[] = u"vlsealed1:";

// The text to store for the password. Empty when no key can be had (never
// the password itself).
std::u16string ProtectProxyPassword(std::u16string_view password);

// The password from its stored text. A text without the mark is a plain
// password from an older file and comes back unchanged; a marked text that
// does not open gives an empty password and one log line.
std::u16string UnprotectProxyPassword(std::u16string_view stored);

// Overwrites a string that held a secret before it is released.
void WipeString(std::string& text);
void WipeString(std::u16string& text);

}  // namespace vl
