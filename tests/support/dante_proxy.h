#pragma once

#include <memory>
#include <string>

#include "server_process.h"
#include "temp_dir.h"

namespace vltest {

struct DanteOptions {
    std::string listenAddress = "127.0.0.1";
    // Source address of the proxy's own connections; pairs with
    // NginxOptions::allowOnlyFrom.
    std::string external = "127.0.0.1";
    bool denyAll = false;  // every request refused with a SOCKS error reply
};

// danted on a free loopback port: a SOCKS4 and SOCKS5 proxy without
// authentication, for tests of downloads through a SOCKS proxy. It does not
// serve SOCKS4a: it ignores the host name and refuses the request as one for
// 0.0.0.x. SOCKS5 requests with host names are resolved (through /etc/hosts
// for "localhost").
class DanteProxy {
  public:
    DanteProxy();
    ~DanteProxy();
    DanteProxy(const DanteProxy&) = delete;
    DanteProxy& operator=(const DanteProxy&) = delete;

    static bool Available();
    bool Start(const DanteOptions& options = {});
    void Stop();
    int port() const { return process_.port(); }
    // "socks5://<address>:<port>" and "socks4://<address>:<port>"
    std::string Socks5Url() const;
    std::string Socks4Url() const;
    std::string Log() const;

  private:
    std::unique_ptr<TempDir> dir_;
    ServerProcess process_;
    std::string address_;
};

}  // namespace vltest
