// IsSafeRelativePath (engine/manifest.h): the rules a manifest path must meet
// before anything is tested, created or fetched under it.
#include "engine/manifest.h"

#include "runtime/device_names.h"

namespace vl {

namespace {

bool IsSafeName(std::u16string_view name) {
    if (name == u"..") return false;
    if (name.empty() || name == u".") return true;
    if (name.back() == u'.' || name.back() == u' ') return false;
    return !IsWindowsDeviceName(name);
}

}  // namespace

bool IsSafeRelativePath(std::u16string_view relativePath) {
    if (!relativePath.empty() && relativePath[0] == u'\\') return false;
    if (relativePath.find(u':') != std::u16string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = relativePath.find(u'\\', start);
        if (!IsSafeName(
                relativePath.substr(start, end == std::u16string_view::npos ? end : end - start))) {
            return false;
        }
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace vl
