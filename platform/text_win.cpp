/*
 * Decodes ANSI code page bytes with two Windows calls, one to measure and one to fill.
 */
#include <windows.h>

#include "platform/text.h"

namespace platform {

bool FromAnsiCodePage(std::string_view bytes, std::u16string* text) {
    text->clear();
    // MultiByteToWideChar reports a zero length as an error, but empty input is valid text.
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    const int count =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (count <= 0) return false;
    std::wstring wide(static_cast<size_t>(count), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), count) !=
        count) {
        return false;
    }
    text->assign(wide.begin(), wide.end());
    return true;
}

}  // namespace platform
