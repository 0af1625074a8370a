#pragma once

// The Windows build's nginx of the tests: the same options and calls as the
// Linux one, but the server runs on the Linux side, started by the broker
// whose address the Linux-side driver gives in $VL_TEST_SERVER_BROKER (see
// server_broker.h); the served folder reaches it through Wine's Unix name of
// the path. Without a broker (not under the driver) Available() is false.

#include <cstdint>
#include <string>

#include "nginx_options.h"

namespace vltest {

class NginxServer {
  public:
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool Available();
    bool Start(const NginxOptions& options);
    void Stop();
    int port() const { return port_; }
    std::string BaseUrl() const { return baseUrl_; }
    std::string AccessLog() const;
    std::string ErrorLog() const;

  private:
    std::string Log(const char* which) const;

    std::uintptr_t socket_ = ~std::uintptr_t{0};
    std::string baseUrl_;
    int port_ = 0;
};

}  // namespace vltest
