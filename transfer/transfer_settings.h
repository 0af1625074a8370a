// What an installation's Config\Server.ini asks of every transfer beside the
// CA file (server_trust.h): whether redirects are followed, and a cap on the
// bytes received per second. The update run sets both once, before its first
// transfer; every transfer reads them as it starts. Any thread may call these.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace vl {

// At most this many redirects per transfer when they are followed; one more
// fails the transfer with CURLE_TOO_MANY_REDIRECTS.
constexpr long kMostRedirects = 5;

// Off (the default): a 3xx answer is the answer, its body what was received.
// On: the transfer follows Location to http and https URLs, and from an https
// URL to https URLs only, at most kMostRedirects times; any other target
// (file, ftp, plain http after https) fails it with CURLE_UNSUPPORTED_PROTOCOL
// before anything of that target is read. Credentials of the URL go to its
// own host only (the library's default).
void SetFollowRedirects(bool follow);
[[nodiscard]] bool FollowsRedirects();

// The most bytes per second that the run's transfers receive together; 0 (the
// default) none.
void SetReceiveCap(std::uint64_t bytesPerSecond);

// While one lives, the cap is shared by `transfers` transfers running at once:
// each gets its part (at least 1 byte a second). Made by the code that runs
// them (the unattended download workers); not nested.
class ReceiveCapShare {
  public:
    explicit ReceiveCapShare(int transfers);
    ~ReceiveCapShare();
    ReceiveCapShare(const ReceiveCapShare&) = delete;
    ReceiveCapShare& operator=(const ReceiveCapShare&) = delete;

  private:
    int previous_;
};

// The cap of one transfer starting now, in bytes per second; 0 none.
[[nodiscard]] std::uint64_t ReceiveCapPerTransfer();

// Sets the redirect options (when following) and the receive cap (when there
// is one) on the handle of a transfer of `url`; sets nothing otherwise, so
// the library's defaults stay. `follow`: FollowsRedirects() as the transfer
// started.
void ApplyTransferSettings(CURL* handle, const std::string& url, bool follow);

}  // namespace vl
