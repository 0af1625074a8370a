#include "runtime/shown_text.h"

namespace vl {

void ControlEscape(char16_t c, char16_t out[4]) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    out[0] = u'\\';
    out[1] = u'x';
    out[2] = kHex[(c >> 4) & 0xF];
    out[3] = kHex[c & 0xF];
}

std::u16string EscapeControlCharacters(std::u16string_view text) {
    std::u16string shown;
    shown.reserve(text.size());
    for (const char16_t c : text) {
        if (!IsControlCharacter(c)) {
            shown += c;
            continue;
        }
        char16_t escape[4];
        ControlEscape(c, escape);
        shown.append(escape, 4);
    }
    return shown;
}

}  // namespace vl
