#include "scripted_server.h"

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

std::string Head(int status, long long length, const std::string& headers = {}) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nConnection: close\r\n";
    if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    return head + headers + "\r\n";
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
    return acceptor_.Start([this](int connection) { Serve(connection); });
}

void ScriptedServer::Stop() { acceptor_.Stop(); }

std::string ScriptedServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.port()) + "/";
}

int ScriptedServer::Requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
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
            SendAll(
                connection,
                Head(answer.status, static_cast<long long>(body.size()), answer.headers) + body);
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
            while (!acceptor_.stopping() && SendAll(connection, block)) {
            }
            break;
        }
        case Kind::Drip:
            if (!SendAll(connection, Head(answer.status, static_cast<long long>(body.size())))) {
                break;
            }
            for (size_t i = 0; i < body.size() && !acceptor_.stopping(); i += 2) {
                if (!SendAll(connection, body.substr(i, 2))) break;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            break;
    }
    shutdown(connection, SHUT_WR);
}

}  // namespace vltest
