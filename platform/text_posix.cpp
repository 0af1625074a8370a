#include "platform/text.h"

#include <utility>

namespace platform {

// The ANSI code page stands for the locale's, which here is UTF-8: bytes that
// are not UTF-8 are not text in it either.
bool FromAnsiCodePage(std::string_view bytes, std::u16string* text) {
    std::u16string decoded = FromUtf8(bytes);
    if (ToUtf8(decoded) != bytes) return false;
    *text = std::move(decoded);
    return true;
}

}  // namespace platform
