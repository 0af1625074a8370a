// The proxy settings of every transfer, Config\Proxy.ini beside the
// executable: section "Proxy" with "Type" (the transfer library's proxy type,
// -1 for none), "Addr", "Port", "User" and "Pass" (the password, protected).
// The file is read afresh for each transfer, so a saved change applies from
// the next one on, except while a ProxySettingsHeld lives. Only the proxy
// dialog writes it.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vl {

inline constexpr char16_t kProxySection[] = u"Proxy";
inline constexpr char16_t kProxyType[] = u"Type";
inline constexpr char16_t kProxyAddr[] = u"Addr";
inline constexpr char16_t kProxyPort[] = u"Port";
inline constexpr char16_t kProxyUser[] = u"User";
inline constexpr char16_t kProxyPass[] = u"Pass";

constexpr long kNoProxy = -1;

// The proxy dialog's list positions and the types stored for them: None,
// HTTP, SOCKS4, SOCKS4a, SOCKS5. Not sorted by value.
inline constexpr long ProxyTypeByIndex[5] = {kNoProxy, CURLPROXY_HTTP, CURLPROXY_SOCKS4,
                                             CURLPROXY_SOCKS4A, CURLPROXY_SOCKS5};

// The executable's folder followed by "\Config\Proxy.ini".
std::u16string ProxyIniPath();

// The proxy as the words of a failure name it: host:port, never a user name
// or password (Addr may hold them too, as "user:pass@host"). The port is
// the one in Addr, else `port`, else the library's default. Empty for an
// empty Addr, which the library takes for no proxy.
std::string ProxyShownName(const std::string& addr, long port);

// Sets the proxy options from the file, when a proxy is configured, and then
// fail-on-error, so that an HTTP status of 400 or more fails the transfer
// before any of the error body is written. Reports nothing. Returns the
// proxy set, as ProxyShownName names it; empty when none is. A file that is
// there but cannot be read sets `unreadable`: it may name a proxy, so the
// transfer must not go without one.
std::string ApplyProxySettings(CURL* handle, bool* unreadable = nullptr);

// While one lives, every transfer of the process takes the settings the file
// held at its creation: a run without a window, where nobody can change them
// meanwhile, reads the file once instead of once per file. One at a time,
// made and ended on one thread; ApplyProxySettings may run on any.
class ProxySettingsHeld {
  public:
    ProxySettingsHeld();
    ~ProxySettingsHeld();
    ProxySettingsHeld(const ProxySettingsHeld&) = delete;
    ProxySettingsHeld& operator=(const ProxySettingsHeld&) = delete;
};

}  // namespace vl
