// IsSafeRelativePath (engine/manifest.h): the rules a manifest path must meet
// before anything is tested, created or fetched under it.
#include "engine/manifest.h"

#include "platform/text.h"

namespace vl {

namespace {

bool IsDigitOneToNine(char16_t c) {
    // Windows also takes the superscript digits for COM and LPT ports.
    return (c >= u'1' && c <= u'9') || c == u'\u00b9' || c == u'\u00b2' || c == u'\u00b3';
}

// A device name stays the device whatever extension follows it.
bool IsDeviceName(std::u16string_view name) {
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (platform::EqualsIgnoringAsciiCase(base, device)) return true;
    }
    if (base.size() != 4 || !IsDigitOneToNine(base[3])) return false;
    return platform::EqualsIgnoringAsciiCase(base.substr(0, 3), u"COM") ||
           platform::EqualsIgnoringAsciiCase(base.substr(0, 3), u"LPT");
}

bool IsSafeName(std::u16string_view name) {
    if (name == u"..") return false;
    if (name.empty() || name == u".") return true;
    if (name.back() == u'.' || name.back() == u' ') return false;
    return !IsDeviceName(name);
}

}  // namespace

bool IsSafeRelativePath(std::u16string_view relativePath) {
    if (!relativePath.empty() && relativePath[0] == u'\\') return false;
    if (relativePath.find(u':') != std::u16string_view::npos) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = relativePath.find(u'\\', start);
        if (!IsSafeName(relativePath.substr(start, end == std::u16string_view::npos
                                                       ? end
                                                       : end - start))) {
            return false;
        }
        if (end == std::u16string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace vl
