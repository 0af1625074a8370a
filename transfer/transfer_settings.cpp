#include "transfer/transfer_settings.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "transfer/curl_options.h"

namespace vl {

namespace {

std::atomic<bool> g_followRedirects{false};
std::atomic<std::uint64_t> g_receiveCap{0};
std::atomic<int> g_capShares{1};

// The library's smallest receive block, and the download's own block.
constexpr std::uint64_t kSmallestBlock = 1024;
constexpr std::uint64_t kLargestCappedBlock = 100 * 1024;

bool IsHttps(std::string_view url) {
    constexpr std::string_view kHttps = "https://";
    return url.size() >= kHttps.size() &&
           platform::EqualsIgnoringAsciiCase(url.substr(0, kHttps.size()), kHttps);
}

}  // namespace

void SetFollowRedirects(bool follow) { g_followRedirects.store(follow); }

bool FollowsRedirects() { return g_followRedirects.load(); }

void SetReceiveCap(std::uint64_t bytesPerSecond) { g_receiveCap.store(bytesPerSecond); }

ReceiveCapShare::ReceiveCapShare(int transfers)
    : previous_(g_capShares.exchange(transfers > 1 ? transfers : 1)) {}

ReceiveCapShare::~ReceiveCapShare() { g_capShares.store(previous_); }

std::uint64_t ReceiveCapPerTransfer() {
    const std::uint64_t cap = g_receiveCap.load();
    if (cap == 0) return 0;
    const std::uint64_t part = cap / static_cast<std::uint64_t>(g_capShares.load());
    return part > 0 ? part : 1;
}

void ApplyTransferSettings(CURL* handle, const std::string& url, bool follow) {
    if (follow) {
        SetCurlOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
        SetCurlOption(handle, CURLOPT_MAXREDIRS, kMostRedirects);
        // An https server never sends the updater on to plain http; nothing
        // but http and https is ever followed (no file:, ftp: and the like).
        const bool https = IsHttps(url);
#if LIBCURL_VERSION_NUM >= 0x075500  // 7.85.0: the protocols by name
        SetCurlOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
#else
        SetCurlOption(handle, CURLOPT_REDIR_PROTOCOLS,
                      https ? static_cast<long>(CURLPROTO_HTTPS)
                            : static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    }
    if (const std::uint64_t cap = ReceiveCapPerTransfer()) {
        const std::uint64_t largest = static_cast<std::uint64_t>(INT64_MAX);
        SetCurlLargeOption(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                           static_cast<curl_off_t>(std::min(cap, largest)));
        // The library checks the pace only between its bursts of up to 100
        // reads of one block each, and a fast link fills every read: a whole
        // file of a few MiB would arrive in one burst. Blocks that small keep
        // a burst near a quarter of a second's worth.
        const std::uint64_t block =
            std::clamp<std::uint64_t>(cap / 400, kSmallestBlock, kLargestCappedBlock);
        SetCurlOption(handle, CURLOPT_BUFFERSIZE, static_cast<long>(block));
    }
}

}  // namespace vl
