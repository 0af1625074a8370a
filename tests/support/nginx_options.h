#pragma once

// What a test asks of its nginx update server; the same on every build (the
// Windows build's tests have it started on the Linux side, see
// server_broker.h).

#include <string>
#include <vector>

namespace vltest {

// A location of the nginx server that does something other than serve a file.
struct NginxLocation {
    enum class Kind { FixedStatus, Redirect, NoLength };
    Kind kind = Kind::FixedStatus;
    std::string path{};  // exact request path, e.g. "/broken"
    int status = 200;
    std::string body{};    // FixedStatus: the body sent (as text/plain)
    std::string target{};  // Redirect: a full URL, or a path on this same server
    std::string header{};  // FixedStatus: one more header, "Name: value"; empty: none

    // Answers `status` with `body` (e.g. 500 "server error").
    static NginxLocation FixedStatus(std::string path, int status, std::string body,
                                     std::string header = {});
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
    // Adds the request's User-Agent, Cache-Control and Accept-Encoding, and
    // the user name of its Basic credentials, to each access log line:
    // ` ua="..." cc="..." ae="..." user="..."` ("-" when absent).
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

// The options as lines of text and back, for the server broker. Decode is
// false for text that Encode did not make.
std::string EncodeNginxOptions(const NginxOptions& options);
bool DecodeNginxOptions(const std::string& text, NginxOptions* options);

}  // namespace vltest
