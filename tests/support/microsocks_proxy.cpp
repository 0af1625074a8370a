/*
 * Runs the installed microsocks for a test, with all its settings on the command line and no
 * configuration file. Start gives process_ a function that builds the arguments for a port, and
 * Socks5Url joins the saved address with the port that process_ reports.
 */
#include "microsocks_proxy.h"

#include <iostream>

namespace vltest {

namespace {
const char kMicrosocks[] = "/usr/bin/microsocks";
}  // namespace

MicrosocksProxy::MicrosocksProxy() = default;
MicrosocksProxy::~MicrosocksProxy() { Stop(); }

bool MicrosocksProxy::Available() { return IsExecutable(kMicrosocks); }

bool MicrosocksProxy::Start(const MicrosocksOptions& options) {
    Stop();
    if (!Available()) {
        std::cerr << "microsocks is not installed\n";
        return false;
    }
    address_ = options.listenAddress;
    // Refers to the caller's options, so it is valid only while Start runs.
    auto prepare = [&](int port) -> std::optional<RunOptions> {
        RunOptions run;
        run.argv = {kMicrosocks, "-i", options.listenAddress, "-p", std::to_string(port)};
        // Without an address -b is left out altogether, not passed empty.
        if (!options.bindAddress.empty())
            run.argv.insert(run.argv.end(), {"-b", options.bindAddress});
        // The user name alone decides whether -u and -P are added.
        if (!options.user.empty())
            run.argv.insert(run.argv.end(), {"-u", options.user, "-P", options.password});
        return run;
    };
    // microsocks has no log file: its stdout and stderr are shown on failure.
    return process_.Start("microsocks", address_, prepare, nullptr);
}

void MicrosocksProxy::Stop() { process_.Stop(); }

std::string MicrosocksProxy::Socks5Url() const {
    return "socks5://" + address_ + ":" + std::to_string(port());
}

}  // namespace vltest
