#include "server_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listener_, 16) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

std::string ServerBroker::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void ServerBroker::AcceptLoop() {
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;  // the listener was shut down
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(connection);
            return;
        }
        connections_.push_back(connection);
        workers_.emplace_back([this, connection] { Serve(connection); });
    }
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

void ServerBroker::Stop() {
    if (listener_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (int connection : connections_) ::shutdown(connection, SHUT_RDWR);
    }
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    for (int connection : connections_) ::close(connection);
    ::close(listener_);
    listener_ = -1;
}

}  // namespace vltest
