#pragma once

// Starts nginx servers on the Linux side for test programs of the Windows
// build running under Wine, which cannot start Linux programs themselves.
// A client connects to the broker on loopback, sends the encoded options
// (nginx_options.h) and a line "start", and gets "ok <base URL>" or "fail".
// Then "access" or "error" answers "<length>\n" and that log's bytes. The
// server ends when the client closes the connection (or ends). Any thread may
// call these.

#include <string>

#include "loopback_acceptor.h"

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
    void Serve(int connection);

    LoopbackAcceptor acceptor_;
};

}  // namespace vltest
