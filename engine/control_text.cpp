/*
 * Splits control text into lines and fields and checks digest text. Nothing is copied: the views
 * point into the caller's text, which must outlive them.
 */
#include "engine/control_text.h"

namespace vl {

std::vector<std::string_view> ControlLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // "a\r\nb\n" gives "a" and "b", with no empty line after the last LF; an empty text gives no
    // lines.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> ControlFields(std::string_view line) {
    std::vector<std::string_view> fields;
    // The last field is pushed before the return, so an empty line gives one empty field.
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

bool IsDigestText(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace vl
