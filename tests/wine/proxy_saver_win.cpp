// Saves Config\Proxy.ini beside this program the way the proxy dialog does
// on OK, through the same functions: the file loaded, the password protected
// for the current user, the five keys set and the document saved. Stands in
// for the dialog until the Windows build has its window.
//   vl_proxy_saver <type> <address> <port> <user> <password>
// Exit code 0 when saved, 1 when the password could not be protected or the
// file not written, 2 for a wrong command line.
#include <cwchar>
#include <string>

#include "platform/ini_document.h"
#include "platform/path.h"
#include "runtime/program_files.h"
#include "transfer/password_protection.h"
#include "transfer/proxy_settings.h"

namespace {

std::u16string Text(const wchar_t* argument) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return std::u16string(reinterpret_cast<const char16_t*>(argument));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 6) return 2;
    platform::CaptureModulePath();
    platform::CreateFolder(platform::JoinPath(platform::ModuleFolder(), vl::kConfigFolder));
    const std::u16string path = vl::ProxyIniPath();
    platform::IniDocument ini;
    platform::PrepareIniDocument(ini);
    platform::LoadIniFile(ini, path);

    std::u16string password = Text(argv[5]);
    std::u16string stored;
    const bool protectedOk = vl::ProtectProxyPassword(password, &stored);
    vl::WipeString(password);
    if (!protectedOk) return 1;
    ini.SetLongValue(vl::kProxySection, vl::kProxyType, std::wcstol(argv[1], nullptr, 10));
    ini.SetValue(vl::kProxySection, vl::kProxyAddr, Text(argv[2]).c_str());
    ini.SetLongValue(vl::kProxySection, vl::kProxyPort, std::wcstol(argv[3], nullptr, 10));
    ini.SetValue(vl::kProxySection, vl::kProxyUser, Text(argv[4]).c_str());
    ini.SetValue(vl::kProxySection, vl::kProxyPass, stored.c_str());
    return platform::SaveIniFile(ini, path) ? 0 : 1;
}
