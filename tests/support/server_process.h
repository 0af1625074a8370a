#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "process_runner.h"

namespace vltest {

// A port on `address` that nothing listens on right now, chosen at random
// below the kernel's range for outgoing connections so that parallel tests
// rarely pick the same one. 0 if none was found.
int PickFreePort(const std::string& address);

// True if a TCP connection to address:port is accepted.
bool CanConnect(const std::string& address, int port);

// Sends `request` over a new connection and returns everything read until the
// server closes it (empty if it could not connect). Gives up after `timeout`.
std::string HttpExchange(const std::string& address, int port, const std::string& request,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Polls `condition` until it holds or the timeout passes; returns its last value.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// True if `path` is an executable file.
bool IsExecutable(const std::string& path);

// Start/stop machinery shared by the loopback servers: picks a port, lets
// the server write its configuration for it, starts it and waits until it
// accepts connections, trying again on another port if it could not bind.
class ServerProcess {
  public:
    // Writes the configuration for this port and returns how to run the server;
    // no value means it cannot be prepared (it has said why on stderr).
    using Prepare = std::function<std::optional<RunOptions>(int port)>;
    // The server's own logs, shown when it does not come up.
    using Diagnostics = std::function<std::string()>;

    // stopGrace: how long Stop() lets the server shut down before SIGKILL.
    explicit ServerProcess(std::chrono::milliseconds stopGrace = std::chrono::seconds(5))
        : stopGrace_(stopGrace) {}
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Start(const std::string& name, const std::string& address, const Prepare& prepare,
               const Diagnostics& diagnostics,
               std::chrono::milliseconds readyTimeout = std::chrono::seconds(10));
    // SIGTERM, then SIGKILL for the whole process group; safe to call twice.
    void Stop();
    bool running() const { return process_.has_value(); }
    int port() const { return port_; }

  private:
    std::optional<SpawnedProcess> process_;
    int port_ = 0;
    std::chrono::milliseconds stopGrace_;
};

}  // namespace vltest
