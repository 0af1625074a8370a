// The proxy dialog's rules, without any toolkit: what it loads from
// Config\Proxy.ini when it opens, how the port field is checked, and what
// OK stores. The wx dialog (Linux) and the Win32 dialog (Windows) both apply
// these; each only moves the values between its controls and a
// ProxyFields. Window's thread only.
#pragma once

#include <string>

#include "platform/ini_document.h"

namespace vl {

// The list items, in list order (the positions of ProxyTypeByIndex).
inline constexpr const char16_t* kProxyTypeNames[] = {u"None", u"HTTP", u"SOCKS4", u"SOCKS4a",
                                                      u"SOCKS5"};

// The message shown when the port field holds no whole number.
inline constexpr char16_t kTextEnterInteger[] = u"Enter an integer.";

// Shown instead of saving when the password cannot be protected.
inline constexpr char16_t kTextCantProtectPassword[] =
    u"The proxy password cannot be protected for this user, so nothing was saved.\n\n"
    u"Make the user's settings folder private to this user, or leave the password empty.";

// The values of the dialog's five controls.
struct ProxyFields {
    int typeIndex = 0;  // list position, 0 to 4
    std::u16string address;
    int port = 0;
    std::u16string user;
    std::u16string password;  // in the clear: wiped by the holder
};

// The port field's rule: a whole number that fits 32 bits, with optional
// blanks around it and an optional sign. False for anything else, empty
// text included.
bool ParsePortText(const std::u16string& text, int* value);

// The port as it is written into the field.
std::u16string PortText(int port);

enum class ProxySaveResult {
    Saved,        // stored and written (a failed write is not reported)
    CantProtect,  // the password cannot be protected: nothing stored
};

// The document of Config\Proxy.ini, loaded when the dialog opens and saved
// on OK.
class ProxyForm {
  public:
    // Creates the Config folder (even when the user then cancels), loads the
    // file and returns what the controls show: the stored type's position
    // ("None" for any other number), the address, the port (8080 when
    // none), the user and the password in the clear.
    ProxyFields Load();

    // Stores all five values into the loaded document, whatever the type,
    // and writes the file. Other sections and keys are written back as
    // they were.
    ProxySaveResult Save(const ProxyFields& fields);

    platform::IniDocument m_ini;
    std::u16string m_szIniPath;
};

}  // namespace vl
