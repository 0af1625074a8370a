// Messages to the publisher, on standard error. Paths are shown relative to
// the release folder and in quotes, so that blanks at either end stay
// visible; bytes that are not printable ASCII appear as \xNN.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vl::publish {

// Something in the release folder that cannot go into the manifest as it is.
struct Problem {
    std::string path;  // relative, "/" between names, the bytes on disk
    std::string reason;
};

std::string Quoted(std::string_view path);

// "vellacor-publish: <text>"
void ReportError(std::string_view text);

// "vellacor-publish: "<path>": <reason>", one per problem.
void ReportProblems(const std::vector<Problem>& problems);

}  // namespace vl::publish
