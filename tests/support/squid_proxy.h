#pragma once

#include <memory>
#include <string>

#include "server_process.h"
#include "temp_dir.h"

namespace vltest {

struct SquidOptions {
    std::string listenAddress = "127.0.0.1";
    // Source address of the proxy's own connections (tcp_outgoing_address);
    // pairs with NginxOptions::allowOnlyFrom.
    std::string outgoingAddress{};
    // Both set: Basic authentication is required (407 without it).
    std::string user{};
    std::string password{};
    // With user and password: Digest authentication (squid's digest_file_auth)
    // instead of Basic.
    bool digest = false;
    bool denyAll = false;  // every request refused with squid's 403
    // Keeps answers in memory and serves them while the server's expiry
    // says they are fresh: a cache that can hand out a stale copy.
    bool caching = false;
};

// squid as an HTTP proxy on a free loopback port, with no cache at all unless
// asked for one, for tests of downloads through an HTTP proxy. Accepts clients from 127.0.0.0/8.
class SquidProxy {
  public:
    SquidProxy();
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    static bool Available();
    bool Start(const SquidOptions& options = {});
    void Stop();
    int port() const { return process_.port(); }
    // "http://<address>:<port>"
    std::string ProxyUrl() const;
    // Squid writes a line when it has finished a transaction, which may be just
    // after the client got its response: poll for an expected line (WaitUntil).
    std::string AccessLog() const;
    std::string CacheLog() const;

  private:
    std::optional<RunOptions> Prepare(const SquidOptions& options, int port) const;

    std::unique_ptr<TempDir> dir_;
    // Squid's orderly shutdown takes seconds and gains the tests nothing: its
    // logs are written line by line.
    ServerProcess process_{std::chrono::milliseconds(300)};
    std::string address_;
};

}  // namespace vltest
