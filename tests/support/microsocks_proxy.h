#pragma once

#include <string>

#include "server_process.h"

namespace vltest {

struct MicrosocksOptions {
    std::string listenAddress = "127.0.0.1";
    // Source address of the proxy's own connections (-b); pairs with
    // NginxOptions::allowOnlyFrom.
    std::string bindAddress{};
    // Both set: SOCKS5 user/password authentication is required.
    std::string user{};
    std::string password{};
};

// microsocks on a free loopback port: a SOCKS5 proxy, the one of the tests
// that checks a user name and password.
class MicrosocksProxy {
  public:
    MicrosocksProxy();
    ~MicrosocksProxy();
    MicrosocksProxy(const MicrosocksProxy&) = delete;
    MicrosocksProxy& operator=(const MicrosocksProxy&) = delete;

    static bool Available();
    bool Start(const MicrosocksOptions& options = {});
    void Stop();
    int port() const { return process_.port(); }
    // "socks5://<address>:<port>" (credentials are not part of it)
    std::string Socks5Url() const;

  private:
    ServerProcess process_;
    std::string address_;
};

}  // namespace vltest
