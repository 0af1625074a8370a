// Text conversion at the platform boundary. Inside the program all text is
// UTF-16; file names, URLs and proxy settings leave it as UTF-8, which is this
// platform's code page.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-16 to UTF-8. A lone surrogate has no UTF-8 form and becomes '?', the
// code page's default character.
std::string ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16. Malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// A settings file's bytes as Notepad saves them: UTF-8 with or without its
// byte-order mark, UTF-16 little- or big-endian with its mark, or else the
// ANSI code page. False, and no text, for anything else or a NUL character:
// nothing is guessed.
bool DecodeSettingsText(std::string_view bytes, std::u16string* text);

// Bytes in the ANSI code page as UTF-16; false when they are not valid in it.
bool FromAnsiCodePage(std::string_view bytes, std::u16string* text);

// The calling thread's ANSI code page, which on this platform is UTF-8.
inline std::string ToAnsi(std::u16string_view text) { return ToUtf8(text); }

// The letters A to Z made lowercase, every other character as it is: the
// case Windows ignores in the program's own names and protocols ignore in
// theirs, and no more.
char16_t ToLowerAscii(char16_t c);
char ToLowerAscii(char c);
std::u16string ToLowerAscii(std::u16string_view text);
std::string ToLowerAscii(std::string_view text);

// Compares the letters A to Z without regard to case and every other
// character exactly.
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform
