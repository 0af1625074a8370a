/*
 * One thread accepts connections and starts a worker for each, while Stop takes it all down in a
 * fixed order. The acceptor is joined first, so both lists stop growing; then the shutdowns wake
 * workers blocked on a connection, and the workers are joined. An object serves one Start, as
 * stopping_ never returns to false.
 */
#include "loopback_acceptor.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vltest {

LoopbackAcceptor::~LoopbackAcceptor() { Stop(); }

bool LoopbackAcceptor::Start(std::function<void(int)> serve) {
    serve_ = std::move(serve);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address asks the system for a free port, and getsockname reads back
    // which one it gave.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        listen(listener_, 16) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread(&LoopbackAcceptor::AcceptLoop, this);
    return true;
}

void LoopbackAcceptor::Stop() {
    // A later call, such as the destructor's after an explicit Stop, returns here.
    if (stopping_.exchange(true)) return;
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : connections_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& worker : workers_) worker.join();
    // Closed after the joins, since a freed descriptor number could be reused while a worker still
    // held it.
    for (int fd : connections_) close(fd);
    if (listener_ >= 0) close(listener_);
}

void LoopbackAcceptor::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listener_, POLLIN, 0};
        // Waking every 50 ms bounds how long Stop waits for this loop.
        if (poll(&p, 1, 50) <= 0) continue;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(connection);
        workers_.emplace_back(serve_, connection);
    }
}

}  // namespace vltest
