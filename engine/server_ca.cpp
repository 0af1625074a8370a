#include "engine/server_ca.h"

#include "engine/server_url.h"
#include "platform/path.h"
#include "transfer/server_trust.h"

namespace vl {

namespace {

// Absolute in either system's form: "/...", "\...", or a drive "X:".
bool IsAbsolute(std::u16string_view path) {
    return !path.empty() &&
           (path[0] == u'/' || path[0] == u'\\' || (path.size() > 1 && path[1] == u':'));
}

}  // namespace

void ApplyServerCaFile(const platform::IniDocument& serverIni) {
    const std::u16string value = serverIni.GetValue(kServerSection, kServerCaFile, u"");
    if (value.empty()) {
        SetServerCaFile(std::string());
        return;
    }
    // The program folder's own name is kept as the system gave it.
    SetServerCaFile(IsAbsolute(value) ? platform::NativePath(value)
                                      : platform::NativePath(
                                            platform::JoinPath(platform::ModuleFolder(), value)));
}

}  // namespace vl
