#pragma once

// Accepts connections on a free port of 127.0.0.1 and serves each on a thread
// of its own with the given function, which must not close the connection.
// Stop (or the destructor) stops accepting, shuts every connection down,
// joins the threads and closes the connections. Start and Stop from one
// thread; port() from any.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vltest {

class LoopbackAcceptor {
  public:
    LoopbackAcceptor() = default;
    ~LoopbackAcceptor();
    LoopbackAcceptor(const LoopbackAcceptor&) = delete;
    LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

    bool Start(std::function<void(int connection)> serve);
    void Stop();
    int port() const { return port_; }
    // True once Stop has begun: a connection served slowly ends early.
    bool stopping() const { return stopping_.load(); }

  private:
    void AcceptLoop();

    std::function<void(int)> serve_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> connections_;
};

}  // namespace vltest
