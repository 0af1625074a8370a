#pragma once

// Starts nginx servers on the Linux side for test programs of the Windows
// build running under Wine, which cannot start Linux programs themselves.
// A client connects to the broker on loopback, sends the encoded options
// (nginx_options.h) and a line "start", and gets "ok <base URL>" or "fail".
// Then "access" or "error" answers "<length>\n" and that log's bytes. The
// server ends when the client closes the connection (or ends). Any thread may
// call these.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vltest {

class ServerBroker {
  public:
    ServerBroker() = default;
    ~ServerBroker();
    ServerBroker(const ServerBroker&) = delete;
    ServerBroker& operator=(const ServerBroker&) = delete;

    bool Start();
    void Stop();
    // "127.0.0.1:<port>": what the Windows program is given in
    // $VL_TEST_SERVER_BROKER.
    std::string Address() const;

  private:
    void AcceptLoop();
    void Serve(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> connections_;
};

}  // namespace vltest
