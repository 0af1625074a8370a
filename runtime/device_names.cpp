#include "runtime/device_names.h"

#include "platform/text.h"

namespace vl {

namespace {

bool IsPortDigit(char16_t c) {
    // Windows also takes the superscript digits for COM and LPT ports.
    return (c >= u'1' && c <= u'9') || c == u'\u00b9' || c == u'\u00b2' || c == u'\u00b3';
}

}  // namespace

bool IsWindowsDeviceName(std::u16string_view name) {
    // A device name stays the device whatever extension follows it.
    std::u16string_view base = name.substr(0, name.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (platform::EqualsIgnoringAsciiCase(base, device)) return true;
    }
    if (base.size() != 4 || !IsPortDigit(base[3])) return false;
    return platform::EqualsIgnoringAsciiCase(base.substr(0, 3), u"COM") ||
           platform::EqualsIgnoringAsciiCase(base.substr(0, 3), u"LPT");
}

}  // namespace vl
