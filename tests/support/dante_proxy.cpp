/*
 * Runs the installed danted for a test. Start makes a new temporary folder and gives process_ a
 * function that writes the configuration for a port and returns the command line. Log reads from
 * that same folder, so the text can still be read after Stop, until the next Start replaces the
 * folder.
 */
#include "dante_proxy.h"

#include <unistd.h>

#include <iostream>
#include <sstream>

namespace vltest {

namespace {
const char kDanted[] = "/usr/sbin/danted";
}  // namespace

DanteProxy::DanteProxy() = default;
DanteProxy::~DanteProxy() { Stop(); }

bool DanteProxy::Available() { return IsExecutable(kDanted); }

bool DanteProxy::Start(const DanteOptions& options) {
    // A daemon from an earlier Start must end before its folder is replaced below.
    Stop();
    if (!Available()) {
        std::cerr << "danted is not installed\n";
        return false;
    }
    dir_ = std::make_unique<TempDir>("vltest-dante");
    address_ = options.listenAddress;
    // Holds options by reference, so it must not be called after Start has returned.
    auto prepare = [&](int port) -> std::optional<RunOptions> {
        std::ostringstream c;
        c << "logoutput: " << dir_->Path("danted.log") << "\n"
          << "internal: " << options.listenAddress << " port = " << port << "\n"
          << "external: " << options.external << "\n"
          << "clientmethod: none\n"
          << "socksmethod: none\n";
        // Switching between users takes root, so these lines are left out otherwise.
        if (::geteuid() == 0) c << "user.privileged: root\nuser.unprivileged: nobody\n";
        c << "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  log: error\n}\n";
        // The client rule above lets the connection in either way. Refusing here, at the SOCKS
        // level, gives the client an error reply instead of a dropped connection.
        if (options.denyAll) {
            c << "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n  log: connect error\n}\n";
        } else {
            c << "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n  log: "
                 "connect error\n}\n";
        }
        dir_->WriteFile("danted.conf", c.str());
        RunOptions run;
        // Without -D danted stays in the foreground.
        run.argv = {kDanted, "-f", dir_->Path("danted.conf"), "-p", dir_->Path("danted.pid"),
                    "-N",    "1"};
        return run;
    };
    return process_.Start("danted", address_, prepare, [this] { return Log(); });
}

void DanteProxy::Stop() { process_.Stop(); }

std::string DanteProxy::Socks5Url() const {
    return "socks5://" + address_ + ":" + std::to_string(port());
}

std::string DanteProxy::Socks4Url() const {
    return "socks4://" + address_ + ":" + std::to_string(port());
}

std::string DanteProxy::Log() const {
    // Before the first Start there is no folder, and the log is empty.
    return dir_ ? ReadFileOrEmpty(dir_->Path("danted.log")) : std::string();
}

}  // namespace vltest
