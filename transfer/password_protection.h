// The stored form of the proxy password: the password's UTF-16LE bytes
// protected by the platform's per-user protection (platform/user_secret.h),
// stored as ASCII text: a mark naming the scheme, then base64 of the
// protected bytes. Another user, or another machine, cannot open it.
// May be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// Every stored protected value begins with this; what follows it up to the
// first ":" names the scheme (for the first scheme, "vlsealed1:").
inline constexpr char16_t kProtectedPrefix[] = u"vlsealed";

// The mark of values protected by this build: the prefix, the scheme, ":".
std::u16string ProtectedMark();

// The text to store for the password, in *stored. An empty password needs no
// protection and is stored as empty text. False when the password cannot be
// protected (no key can be had safely): *stored is left alone, and the
// password must not be stored as if it had been.
bool ProtectProxyPassword(std::u16string_view password, std::u16string* stored);

// The password from its stored text. A text without the prefix is a plain
// password from an older file and comes back unchanged; a marked text that
// does not open gives an empty password, logged once per run.
std::u16string UnprotectProxyPassword(std::u16string_view stored);

// Overwrites a string that held a secret before it is released.
void WipeString(std::string& text);
void WipeString(std::u16string& text);

}  // namespace vl
