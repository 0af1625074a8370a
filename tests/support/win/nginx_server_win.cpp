/*
 * Controls an nginx on the Linux side through one TCP connection to a broker, held from Start to
 * Stop. Start sends the encoded options, with the root turned into a Unix path, then a "start"
 * line, and expects "ok " and the base URL back. The log calls reuse that connection: a name goes
 * out, a size line and that many bytes return. Replies carry no tag, so calls on one object must
 * not overlap.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "nginx_server.h"

namespace vltest {

namespace {

const char* BrokerAddress() { return std::getenv("VL_TEST_SERVER_BROKER"); }

// Wine's own export: the Unix path of a Windows one (freed with HeapFree).
std::string UnixPath(const std::string& windowsPath) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    // The export exists only under Wine. Elsewhere the lookup gives null, the path comes back
    // empty and Start returns false.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr || windowsPath.empty()) return {};
    char* name = unixName(std::filesystem::path(windowsPath).wstring().c_str());
    if (name == nullptr) return {};
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool SendAll(SOCKET s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may accept only part of the data, so the loop continues from the count already
        // sent.
        const int n = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadLine(SOCKET s, std::string* line) {
    line->clear();
    char c = 0;
    for (;;) {
        // Reading one byte at a time leaves everything after the newline in the socket, where Log
        // expects the log's bytes. A closed connection before the newline is a failure.
        if (recv(s, &c, 1, 0) != 1) return false;
        if (c == '\n') return true;
        *line += c;
    }
}

SOCKET Connect(const std::string& hostPort) {
    // Winsock is started once, on the first call, and the outcome is remembered for later ones.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    const size_t colon = hostPort.rfind(':');
    if (!started || colon == std::string::npos) return INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(hostPort.c_str() + colon + 1)));
    if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        return INVALID_SOCKET;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET &&
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

NginxServer::~NginxServer() { Stop(); }

bool NginxServer::Available() { return BrokerAddress() != nullptr; }

bool NginxServer::Start(const NginxOptions& options) {
    Stop();
    if (!Available()) return false;
    NginxOptions onLinux = options;
    onLinux.root = UnixPath(options.root);
    const SOCKET s = Connect(BrokerAddress());
    if (s == INVALID_SOCKET) return false;
    // Stored before the exchange so that Stop can close the socket if any step below fails.
    socket_ = s;
    std::string answer;
    // The tests run left to right: an empty root ends the start before anything is sent.
    if (onLinux.root.empty() || !SendAll(s, EncodeNginxOptions(onLinux) + "start\n") ||
        !ReadLine(s, &answer) || answer.rfind("ok ", 0) != 0) {
        Stop();
        return false;
    }
    baseUrl_ = answer.substr(3);
    const size_t colon = baseUrl_.rfind(':');
    port_ = std::atoi(baseUrl_.c_str() + colon + 1);
    return true;
}

void NginxServer::Stop() {
    // All bits set is the value of INVALID_SOCKET and marks "not started", which makes repeated
    // calls harmless.
    if (socket_ == ~std::uintptr_t{0}) return;
    closesocket(static_cast<SOCKET>(socket_));
    socket_ = ~std::uintptr_t{0};
    baseUrl_.clear();
    port_ = 0;
}

std::string NginxServer::Log(const char* which) const {
    const auto s = static_cast<SOCKET>(socket_);
    std::string size;
    if (socket_ == ~std::uintptr_t{0} || !SendAll(s, std::string(which) + "\n") ||
        !ReadLine(s, &size)) {
        return {};
    }
    // The size line fixes how much to read, because the connection stays open and no end of stream
    // marks the log's end.
    std::string log(static_cast<size_t>(std::atoll(size.c_str())), '\0');
    size_t done = 0;
    while (done < log.size()) {
        const int n = recv(s, log.data() + done, static_cast<int>(log.size() - done), 0);
        // A connection lost midway yields an empty string, not a partial log.
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    return log;
}

std::string NginxServer::AccessLog() const { return Log("access"); }
std::string NginxServer::ErrorLog() const { return Log("error"); }

}  // namespace vltest
