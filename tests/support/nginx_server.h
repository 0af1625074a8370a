#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server_process.h"
#include "temp_dir.h"

namespace vltest {

// A location of the nginx server that does something other than serve a file.
struct NginxLocation {
    enum class Kind { FixedStatus, Redirect, NoLength };
    Kind kind = Kind::FixedStatus;
    std::string path{};  // exact request path, e.g. "/broken"
    int status = 200;
    std::string body{};    // FixedStatus: the body sent (as text/plain)
    std::string target{};  // Redirect: a full URL, or a path on this same server

    // Answers `status` with `body` (e.g. 500 "server error").
    static NginxLocation FixedStatus(std::string path, int status, std::string body);
    // Answers `status` (301/302/303/307/308) with a Location header and nginx's
    // own small HTML body, so a client that does not follow it still gets content.
    static NginxLocation Redirect(std::string path, std::string target, int status = 302);
    // Serves the file at `path` from the root chunked, without Content-Length.
    static NginxLocation NoLength(std::string path);
};

struct NginxOptions {
    std::string root{};  // folder served at "/"
    std::string listenAddress = "127.0.0.1";
    // When set, every other client address gets 403: proves that a request came
    // through a proxy whose outgoing address this is.
    std::string allowOnlyFrom{};
    long limitRate = 0;  // bytes per second per connection; 0 = unlimited
    std::vector<NginxLocation> locations{};
    // Adds the request's User-Agent, Cache-Control and Accept-Encoding to each
    // access log line: ` ua="..." cc="..." ae="..."` ("-" when absent).
    bool logRequestHeaders = false;
    // Adds ` conn=<n>`, the serial number of the request's connection: which
    // requests shared a kept-alive connection.
    bool logConnection = false;
    // Further directives for the server block, e.g. "gzip on;".
    std::string serverDirectives{};
    // When both are set (PEM files), the server speaks https only.
    std::string tlsCertificate{};
    std::string tlsKey{};
};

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
