#include "nginx_server.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>

namespace vltest {

namespace {

const char kNginx[] = "/usr/sbin/nginx";
// Answered without a log line; see AccessLog().
const char kSyncPath[] = "/vltest-log-sync";

// A double-quoted nginx string. nginx has no escape for '$', so a dollar
// comes from the $vl_dollar variable that the config defines.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '$':
                out += "${vl_dollar}";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

}  // namespace

NginxServer::NginxServer() = default;
NginxServer::~NginxServer() { Stop(); }

bool NginxServer::Available() { return IsExecutable(kNginx); }

std::string NginxServer::WriteConfig(const NginxOptions& options, int port) const {
    const std::string& d = dir_->path();
    std::ostringstream c;
    c << "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    if (::geteuid() == 0) c << "user root;\n";
    c << "pid " << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log info;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n"
      << "  default_type application/octet-stream;\n"
      << "  log_format vl '$remote_addr \"$request\" $status $body_bytes_sent"
      << (options.logRequestHeaders
              ? " ua=\"$http_user_agent\" cc=\"$http_cache_control\" ae=\"$http_accept_encoding\""
                " user=\"$remote_user\""
              : "")
      << (options.logConnection ? " conn=$connection" : "") << "';\n"
      << "  access_log " << d << "/access.log vl;\n";  // no buffer=: one write per request
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        c << "  " << kind << "_temp_path " << d << "/tmp/" << kind << ";\n";
    }
    // Small reads and no sendfile: with limit_rate the body then really trickles.
    c << "  sendfile off;\n  output_buffers 2 8k;\n  server_tokens off;\n"
      << "  geo $vl_dollar { default \"$\"; }\n"
      << "  server {\n"
      << "    listen " << options.listenAddress << ":" << port << (tls_ ? " ssl" : "") << ";\n"
      << "    root " << Quote(options.root) << ";\n";
    if (tls_) {
        c << "    ssl_certificate " << Quote(options.tlsCertificate) << ";\n"
          << "    ssl_certificate_key " << Quote(options.tlsKey) << ";\n";
    }
    if (!options.allowOnlyFrom.empty()) {
        c << "    allow " << options.allowOnlyFrom << ";\n    deny all;\n";
    }
    if (options.limitRate > 0) c << "    limit_rate " << options.limitRate << ";\n";
    if (!options.serverDirectives.empty()) c << "    " << options.serverDirectives << "\n";
    c << "    location = " << kSyncPath << " {\n      access_log off;\n      return 204;\n    }\n";
    for (const NginxLocation& loc : options.locations) {
        c << "    location = " << Quote(loc.path) << " {\n";
        switch (loc.kind) {
            case NginxLocation::Kind::FixedStatus:
                if (!loc.header.empty()) {
                    // "always": nginx adds headers to error answers only so.
                    const size_t colon = loc.header.find(':');
                    const size_t value = loc.header.find_first_not_of(' ', colon + 1);
                    c << "      add_header " << loc.header.substr(0, colon) << " "
                      << Quote(value == std::string::npos ? "" : loc.header.substr(value))
                      << " always;\n";
                }
                c << "      default_type text/plain;\n      return " << loc.status << " "
                  << Quote(loc.body) << ";\n";
                break;
            case NginxLocation::Kind::Redirect:
                c << "      return " << loc.status << " " << Quote(loc.target) << ";\n";
                break;
            case NginxLocation::Kind::NoLength:
                // sub_filter drops Content-Length as it may change the body; this
                // pattern never matches, so the bytes pass unchanged, chunked.
                c << "      sub_filter_types *;\n      sub_filter \"vltest-no-such-text-4b1d\" "
                     "\"\";\n";
                break;
        }
        c << "    }\n";
    }
    c << "  }\n}\n";
    const std::string conf = dir_->Path("nginx.conf");
    WriteFileBytes(conf, c.str());
    return conf;
}

bool NginxServer::Start(const NginxOptions& options) {
    Stop();
    if (!Available()) {
        std::cerr << "nginx is not installed\n";
        return false;
    }
    dir_ = std::make_unique<TempDir>("vltest-nginx");
    std::filesystem::create_directories(dir_->Path("tmp"));
    address_ = options.listenAddress;
    tls_ = !options.tlsCertificate.empty() && !options.tlsKey.empty();
    auto prepare = [&](int port) -> std::optional<RunOptions> {
        RunOptions run;
        // -e: even errors before the config is read stay in the private folder.
        run.argv = {kNginx,
                    "-p",
                    dir_->path() + "/",
                    "-e",
                    dir_->Path("error.log"),
                    "-c",
                    WriteConfig(options, port)};
        return run;
    };
    return process_.Start("nginx", address_, prepare, [this] { return ErrorLog(); });
}

void NginxServer::Stop() { process_.Stop(); }

std::string NginxServer::BaseUrl() const {
    return (tls_ ? "https://" : "http://") + address_ + ":" + std::to_string(port()) + "/";
}

std::string NginxServer::AccessLog() const {
    if (!dir_) return {};
    // nginx logs a request just after sending its last byte, so a client can be
    // a moment ahead of the log. nginx here is one single-threaded process:
    // once it has answered a later request, every earlier line is written.
    if (process_.running() && !tls_) {
        HttpExchange(address_, port(), std::string("GET ") + kSyncPath + " HTTP/1.0\r\n\r\n");
    }
    return ReadFileOrEmpty(dir_->Path("access.log"));
}

std::string NginxServer::ErrorLog() const {
    return dir_ ? ReadFileOrEmpty(dir_->Path("error.log")) : std::string();
}

}  // namespace vltest
