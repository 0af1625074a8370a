/*
 * Cuts a path into parts at either kind of slash, keeps them on a stack from which ".." removes
 * the last one, and joins what is left. It works on the text alone and never asks the disk.
 */
#include "platform/canonical_path.h"

#include <vector>

namespace platform {

bool IsPathSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

std::u16string CanonicalPathAfter(std::u16string_view prefix, std::u16string_view rest,
                                  char16_t separator) {
    const bool absolute = !rest.empty() && IsPathSeparator(rest[0]);
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsPathSeparator(rest[i])) ++i;
        size_t j = i;
        while (j < rest.size() && !IsPathSeparator(rest[j])) ++j;
        const std::u16string_view part = rest.substr(i, j - i);
        if (part == u"..") {
            // Relative "a/../../b" pushes and pops "a", keeps the second ".." and gives "../b";
            // absolute "/../b" drops the ".." and gives "/b".
            if (!parts.empty() && parts.back() != u"..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        i = j;
    }
    std::u16string out(prefix);
    if (absolute) out += separator;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += separator;
        out += parts[k];
    }
    // "a/.." without a prefix becomes "."; two empty inputs stay empty.
    if (out.empty() && !(prefix.empty() && rest.empty())) out.push_back(u'.');
    return out;
}

}  // namespace platform
