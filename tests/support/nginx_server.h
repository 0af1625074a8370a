#pragma once

#include <memory>
#include <string>

#include "nginx_options.h"
#include "server_process.h"
#include "temp_dir.h"

namespace vltest {

// nginx on a free loopback port: the update server of the tests. Runs in the
// foreground as one process, everything (config, logs, pid, temp files) in a
// private folder.
class NginxServer {
  public:
    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool Available();
    bool Start(const NginxOptions& options);
    void Stop();
    int port() const { return process_.port(); }
    // "http://<address>:<port>/", or https:// for a TLS server.
    std::string BaseUrl() const;
    // One line per request: `<client> "<request line>" <status> <body bytes>`,
    // including every request answered before this call.
    std::string AccessLog() const;
    std::string ErrorLog() const;

  private:
    std::string WriteConfig(const NginxOptions& options, int port) const;

    std::unique_ptr<TempDir> dir_;
    ServerProcess process_;
    std::string address_;
    bool tls_ = false;
};

}  // namespace vltest
