#include "scripted_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vltest {

namespace {

bool SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadRequestPath(int fd) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        request.append(buffer, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ');
    const size_t end = request.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) return {};
    return request.substr(start + 1, end - start - 1);
}

std::string Head(int status, long long length) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nConnection: close\r\n";
    if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    return head + "\r\n";
}

}  // namespace

ScriptedAnswer ScriptedAnswer::Fixed(std::string bytes, Kind kind, int status) {
    ScriptedAnswer answer;
    answer.kind = kind;
    answer.status = status;
    answer.body = [bytes](int) { return bytes; };
    return answer;
}

ScriptedServer::~ScriptedServer() { Stop(); }

void ScriptedServer::Answer(const std::string& path, ScriptedAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
}

bool ScriptedServer::Start() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(listener_, 16) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&ScriptedServer::AcceptLoop, this);
    return true;
}

void ScriptedServer::Stop() {
    if (stopping_.exchange(true)) return;
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : connections_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& worker : workers_) worker.join();
    for (int fd : connections_) close(fd);
    if (listener_ >= 0) close(listener_);
}

std::string ScriptedServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

int ScriptedServer::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
}

void ScriptedServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(connection);
        workers_.emplace_back(&ScriptedServer::Serve, this, connection);
    }
}

void ScriptedServer::Serve(int connection) {
    const std::string path = ReadRequestPath(connection);
    ScriptedAnswer answer;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = answers_.find(path);
        if (it == answers_.end()) {
            answer = ScriptedAnswer::Fixed("not here", ScriptedAnswer::Kind::Body, 404);
        } else {
            answer = it->second;
        }
        n = ++requests_[path];
    }
    const std::string body = answer.body ? answer.body(n) : std::string();
    using Kind = ScriptedAnswer::Kind;
    switch (answer.kind) {
        case Kind::Body:
            SendAll(connection, Head(answer.status, static_cast<long long>(body.size())) + body);
            break;
        case Kind::CutMidBody:
            SendAll(connection, Head(answer.status, static_cast<long long>(body.size())) +
                                    body.substr(0, body.size() / 2));
            break;
        case Kind::WrongLength:
            SendAll(connection,
                    Head(answer.status, static_cast<long long>(body.size() * 2)) + body);
            break;
        case Kind::Endless: {
            const std::string block(64 * 1024, 'e');
            if (!SendAll(connection, Head(answer.status, -1))) break;
            while (!stopping_.load() && SendAll(connection, block)) {
            }
            break;
        }
        case Kind::Drip:
            if (!SendAll(connection, Head(answer.status, static_cast<long long>(body.size())))) {
                break;
            }
            for (size_t i = 0; i < body.size() && !stopping_.load(); i += 2) {
                if (!SendAll(connection, body.substr(i, 2))) break;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            break;
    }
    shutdown(connection, SHUT_WR);
}

}  // namespace vltest
