#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "loopback_acceptor.h"

namespace vltest {

// How the scripted server answers one path.
struct ScriptedAnswer {
    enum class Kind {
        Body,         // status, Content-Length and the whole body
        CutMidBody,   // announces the body's length, sends half, closes
        WrongLength,  // announces twice the body's length, sends the body, closes
        Endless,      // no length, and bytes until the client goes away
        Drip,         // announces the body's length, sends 2 bytes a second
    };
    Kind kind = Kind::Body;
    int status = 200;
    // The body of the n-th request for this path (from 1): a server can
    // publish something new at every request.
    std::function<std::string(int)> body;
    // Further header lines, each ending in CR LF (e.g. "Content-Encoding: zstd\r\n").
    std::string headers{};

    static ScriptedAnswer Fixed(std::string bytes, Kind kind = Kind::Body, int status = 200);
};

// A small HTTP/1.1 server on a random loopback port whose misbehaviour the
// test chooses per path: what real servers do only when broken or hostile.
// Each connection is served on a thread of its own; Stop (or the destructor)
// closes every connection and joins the threads. Unknown paths get 404.
class ScriptedServer {
  public:
    ScriptedServer() = default;
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    void Answer(const std::string& path, ScriptedAnswer answer);
    bool Start();
    void Stop();
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>/"
    int Requests(const std::string& path) const;

  private:
    void Serve(int connection);

    LoopbackAcceptor acceptor_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedAnswer> answers_;
    std::map<std::string, int> requests_;
};

}  // namespace vltest
