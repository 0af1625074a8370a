// Outside text (manifest paths, the command line) on its way to the log or
// the terminal: a control character there could rewrite the terminal or
// forge log lines, so it is shown as "\x" and two hexadecimal digits
// ("\x1b" for ESC). Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// C0 controls (below U+0020), DEL and the C1 controls (U+0080 to U+009F),
// which some terminals obey as well.
constexpr bool IsControlCharacter(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The escape of a control character: the four characters of "\xNN".
void ControlEscape(char16_t c, char16_t out[4]);

// The text with every control character escaped.
std::u16string EscapeControlCharacters(std::u16string_view text);

}  // namespace vl
