#include "server_broker.h"

#include <sys/socket.h>
#include <unistd.h>

#include "nginx_server.h"

namespace vltest {

namespace {

// One line without its "\n"; false when the peer has gone.
bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

bool SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ServerBroker::~ServerBroker() { Stop(); }

bool ServerBroker::Start() {
    return acceptor_.Start([this](int connection) { Serve(connection); });
}

void ServerBroker::Stop() { acceptor_.Stop(); }

std::string ServerBroker::Address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.port());
}

void ServerBroker::Serve(int connection) {
    std::string encoded, line;
    while (ReadLine(connection, &line) && line != "start") encoded += line + "\n";
    NginxOptions options;
    NginxServer server;
    if (line != "start" || !DecodeNginxOptions(encoded, &options) || !server.Start(options)) {
        SendAll(connection, "fail\n");
        return;
    }
    if (!SendAll(connection, "ok " + server.BaseUrl() + "\n")) return;
    while (ReadLine(connection, &line)) {
        const std::string log = line == "access" ? server.AccessLog() : server.ErrorLog();
        if (!SendAll(connection, std::to_string(log.size()) + "\n" + log)) return;
    }
}

}  // namespace vltest
