/*
 * Runs squid in the foreground on a configuration generated for each start, inside a temporary
 * folder that also holds its password file and logs. Start ends the earlier process, makes a new
 * folder and hands the process helper two callbacks: Prepare, which writes the files for a given
 * port and returns the command line, and CacheLog, which supplies squid's own log. The folder
 * outlives Stop, so both logs stay readable until the next Start or the destructor.
 */
#include "squid_proxy.h"

#include <unistd.h>

#include <iostream>
#include <sstream>

namespace vltest {

namespace {

const char kSquid[] = "/usr/sbin/squid";
const char kNcsaAuth[] = "/usr/lib/squid/basic_ncsa_auth";
const char kDigestAuth[] = "/usr/lib/squid/digest_file_auth";
// Squid will not run as root; this user exists on every Debian system.
const char kSquidUser[] = "nobody";

}  // namespace

SquidProxy::SquidProxy() = default;
SquidProxy::~SquidProxy() { Stop(); }

bool SquidProxy::Available() { return IsExecutable(kSquid) && IsExecutable(kNcsaAuth); }

std::optional<RunOptions> SquidProxy::Prepare(const SquidOptions& options, int port) const {
    const std::string& d = dir_->path();
    // The user name alone decides this: a user with an empty password still turns authentication
    // on.
    const bool auth = !options.user.empty();
    if (auth && options.digest) {
        // Digest needs the password itself (the helper derives the hash).
        dir_->WriteFile("passwd", options.user + ":" + options.password + "\n");
    } else if (auth && !dir_->Exists("passwd")) {
        // The password goes in through standard input, which keeps it out of the process list. The
        // hash is made once per folder, so a further call with another port reuses the file.
        RunResult hash = Run({.argv = {"openssl", "passwd", "-apr1", "-stdin"},
                              .stdinText = options.password + "\n"});
        if (!hash.ok()) {
            std::cerr << "squid: openssl passwd failed: " << hash.startError << hash.stderrText
                      << "\n";
            return std::nullopt;
        }
        // Keeps the first line only; without a newline, find gives npos and substr takes the whole
        // output.
        std::string line = hash.stdoutText.substr(0, hash.stdoutText.find('\n'));
        dir_->WriteFile("passwd", options.user + ":" + line + "\n");
    }
    std::ostringstream c;
    c << "http_port " << options.listenAddress << ":" << port << "\n"
      << "visible_hostname vltest-squid\n"
      << "pid_filename " << d << "/squid.pid\n"
      << "cache_log " << d << "/cache.log\n"
      << "access_log stdio:" << d << "/access.log\n"
      << "cache_store_log none\n"
      << "netdb_filename none\n"
      << "coredump_dir " << d << "\n"
      << (options.caching ? "cache allow all\ncache_mem 16 MB\n"
                            "maximum_object_size_in_memory 4 MB\n"
                          : "cache deny all\ncache_mem 0 MB\n")
      << "pinger_enable off\n"
      << "shutdown_lifetime 0 seconds\n"
      // Names in requests resolve through /etc/hosts; a DNS query must never
      // leave the machine.
      << "dns_nameservers 127.0.0.1\n"
      << "max_filedescriptors 1024\n";
    // Squid accepts this directive's user change only when started as root, so an ordinary user's
    // run leaves it out.
    if (::geteuid() == 0) c << "cache_effective_user " << kSquidUser << "\n";
    if (!options.outgoingAddress.empty())
        c << "tcp_outgoing_address " << options.outgoingAddress << "\n";
    c << "acl vl_clients src 127.0.0.0/8\n";
    if (auth) {
        // The same scheme name must appear in each auth_param line, since squid configures every
        // scheme separately.
        const char* scheme = options.digest ? "digest" : "basic";
        c << "auth_param " << scheme << " program " << (options.digest ? kDigestAuth : kNcsaAuth)
          << " " << d << "/passwd\n"
          << "auth_param " << scheme << " children 2\n"
          << "auth_param " << scheme << " realm vltest\n"
          << "acl vl_authed proxy_auth REQUIRED\n";
    }
    if (options.denyAll) {
        c << "http_access deny all\n";
    } else {
        // Squid takes the first http_access line that matches, and a line matches only when all
        // its ACLs do. With authentication the line reads "allow vl_clients vl_authed", so the
        // client address is tested before credentials are asked for; the final deny catches
        // everyone else.
        c << "http_access allow vl_clients" << (auth ? " vl_authed" : "") << "\n"
          << "http_access deny all\n";
    }
    // Must come before ChownTree, so that the configuration and password file change owner along
    // with the folder.
    dir_->WriteFile("squid.conf", c.str());
    // Squid writes its logs (and its helpers read the passwords) as kSquidUser.
    if (::geteuid() == 0 && !dir_->ChownTree(kSquidUser)) {
        std::cerr << "squid: cannot hand " << d << " to " << kSquidUser << "\n";
        return std::nullopt;
    }
    RunOptions run;
    // With -N squid does not detach, so the process started here is the server itself and can be
    // stopped directly.
    run.argv = {kSquid, "-N", "-f", dir_->Path("squid.conf")};
    run.workingDirectory = d;
    return run;
}

bool SquidProxy::Start(const SquidOptions& options) {
    Stop();
    if (!Available()) {
        std::cerr << "squid is not installed\n";
        return false;
    }
    // Replacing the pointer deletes the previous folder and its logs, which is why the old squid
    // is stopped first.
    dir_ = std::make_unique<TempDir>("vltest-squid");
    address_ = options.listenAddress;
    return process_.Start(
        "squid", address_, [&](int port) { return Prepare(options, port); },
        [this] { return CacheLog(); }, std::chrono::seconds(20));
}

void SquidProxy::Stop() { process_.Stop(); }

std::string SquidProxy::ProxyUrl() const {
    return "http://" + address_ + ":" + std::to_string(port());
}

std::string SquidProxy::AccessLog() const {
    // There is no folder before the first successful availability check in Start; the log is then
    // empty, as it is while squid has not written the file.
    return dir_ ? ReadFileOrEmpty(dir_->Path("access.log")) : std::string();
}

std::string SquidProxy::CacheLog() const {
    return dir_ ? ReadFileOrEmpty(dir_->Path("cache.log")) : std::string();
}

}  // namespace vltest
