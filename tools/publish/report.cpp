#include "tools/publish/report.h"

#include <cstdio>

namespace vl::publish {

std::string Quoted(std::string_view path) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

void ReportError(std::string_view text) {
    std::fprintf(stderr, "vellacor-publish: %.*s\n", static_cast<int>(text.size()), text.data());
}

void ReportProblems(const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) {
        ReportError(Quoted(problem.path) + ": " + problem.reason);
    }
}

}  // namespace vl::publish
