#include "server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <iostream>
#include <random>
#include <thread>

namespace vltest {

namespace {

bool MakeAddress(const std::string& address, int port, sockaddr_in& sa) {
    sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1;
}

}  // namespace

int PickFreePort(const std::string& address) {
    std::random_device seed;
    std::mt19937 rng(seed());
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 100; ++attempt) {
        int port = pick(rng);
        sockaddr_in sa{};
        if (!MakeAddress(address, port, sa)) return 0;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

bool CanConnect(const std::string& address, int port) {
    sockaddr_in sa{};
    if (!MakeAddress(address, port, sa)) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

std::string HttpExchange(const std::string& address, int port, const std::string& request,
                         std::chrono::milliseconds timeout) {
    sockaddr_in sa{};
    if (!MakeAddress(address, port, sa)) return {};
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

bool ServerProcess::Start(const std::string& name, const std::string& address,
                          const Prepare& prepare, const Diagnostics& diagnostics,
                          std::chrono::milliseconds readyTimeout) {
    Stop();
    std::string lastFailure;
    for (int attempt = 0; attempt < 4; ++attempt) {
        int port = PickFreePort(address);
        if (port == 0) {
            std::cerr << name << ": no free port on " << address << "\n";
            return false;
        }
        std::optional<RunOptions> options = prepare(port);
        if (!options) return false;
        SpawnedProcess process = Spawn(*options);
        if (!process.startError().empty()) {
            std::cerr << name << " could not be started: " << process.startError() << "\n";
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + readyTimeout;
        bool died = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!process.Running()) {
                died = true;
                break;
            }
            // Still alive after the connect: the listener is ours, not a stranger's
            // that took the port in the meantime (then ours would have exited).
            if (CanConnect(address, port) && process.Running()) {
                process_.emplace(std::move(process));
                port_ = port;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int code = process.Stop(std::chrono::seconds(2));
        lastFailure = name +
                      (died ? " exited with status " + std::to_string(code)
                            : " did not accept connections within " +
                                  std::to_string(readyTimeout.count()) + " ms") +
                      " (" + address + ":" + std::to_string(port) + ")\n--- its stdout:\n" +
                      process.Stdout() + "--- its stderr:\n" + process.Stderr() +
                      "--- its logs:\n" + (diagnostics ? diagnostics() : "");
        // Only a lost race for the port is worth another try.
        if (!died || lastFailure.find("in use") == std::string::npos) break;
    }
    std::cerr << lastFailure << "\n";
    return false;
}

void ServerProcess::Stop() {
    if (process_) {
        process_->Stop(stopGrace_);
        process_.reset();
    }
    port_ = 0;
}

}  // namespace vltest
