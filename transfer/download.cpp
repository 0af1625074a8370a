// The double-valued progress function is the one this transfer reports
// through; the library marks it as superseded, not as going away.
#define CURL_DISABLE_DEPRECATION 1

#include "transfer/download.h"

#include <curl/curl.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

#include "runtime/updater_messages.h"
#include "transfer/curl_options.h"
#include "transfer/proxy_settings.h"
#include "transfer/request_options.h"
#include "transfer/server_trust.h"
#include "transfer/transfer_failure.h"
#include "transfer/transfer_settings.h"

namespace vl {

// The names callers use are the library's own numbers.
constexpr bool SameCode(int ours, int library) { return ours == library; }
static_assert(SameCode(kDownloadOk, CURLE_OK) && SameCode(kDownloadBadUrl, CURLE_URL_MALFORMAT) &&
              SameCode(kDownloadHttpError, CURLE_HTTP_RETURNED_ERROR) &&
              SameCode(kDownloadWriteError, CURLE_WRITE_ERROR) &&
              SameCode(kDownloadTimedOut, CURLE_OPERATION_TIMEDOUT) &&
              SameCode(kDownloadStopped, CURLE_ABORTED_BY_CALLBACK) &&
              SameCode(kDownloadBadEncoding, CURLE_BAD_CONTENT_ENCODING) &&
              SameCode(kDownloadTooLarge, CURLE_FILESIZE_EXCEEDED));

struct TransferSession::Handle {
    CURL* curl;
};

struct SessionAccess {
    static CURL* Curl(const TransferSession* session) {
        return session != nullptr && session->handle_ != nullptr ? session->handle_->curl : nullptr;
    }
};

namespace {

thread_local TransferSession* t_session = nullptr;

std::atomic<long> g_stallLimitSeconds{60};
std::atomic<double> g_totalLimitScale{1.0};
constexpr long kReceiveBlockSize = 100 * 1024;

// The message carries 32-bit counts. Sizes of 2 GiB and more are scaled down
// together, so the bar still shows the right proportion.
void ToMessageCounts(std::uint64_t total, std::uint64_t received, platform::WPARAM* wTotal,
                     platform::LPARAM* lReceived) {
    while (total > INT32_MAX || received > INT32_MAX) {
        total /= 1024;
        received /= 1024;
    }
    *wTotal = static_cast<platform::WPARAM>(total);
    *lReceived = static_cast<platform::LPARAM>(received);
}

// The library hands whole byte counts over as doubles.
std::uint64_t Count(double value) {
    return value > 0 ? static_cast<std::uint64_t>(std::trunc(value)) : 0;
}

}  // namespace

TransferSession::TransferSession() : handle_(nullptr), outer_(t_session) {
    if (CURL* curl = curl_easy_init()) handle_ = new Handle{curl};
    t_session = this;
}

TransferSession::~TransferSession() {
    t_session = outer_;
    if (handle_ != nullptr) curl_easy_cleanup(handle_->curl);
    delete handle_;
}

void SetStallLimitSeconds(long seconds) { g_stallLimitSeconds.store(seconds); }

void SetTotalLimitScale(double scale) { g_totalLimitScale.store(scale); }

size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* target) {
    const size_t bytes = size * count;
    if (bytes == 0) return 0;
    auto* download = static_cast<DownloadTarget*>(target);
    if (download->maxBytes != 0 && download->received + bytes > download->maxBytes) {
        download->tooLarge = true;
        return 0;
    }
    download->received += bytes;
    size_t done = 0;
    while (done < bytes) {
        size_t written = 0;
        if (!download->hFile->Write(data + done, bytes - done, &written) || written == 0) break;
        done += written;
    }
    // After the write: what the observer has seen is in the file, so it may
    // start the file's writeback up to there.
    if (download->observer != nullptr && *download->observer) (*download->observer)(data, done);
    return done;
}

int DownloadProgressCallback(void* target, double downloadTotal, double downloaded,
                             double /*uploadTotal*/, double /*uploaded*/) {
    auto* download = static_cast<DownloadTarget*>(target);
    const TransferLimits* limits = download->limits;
    if (limits == nullptr || !limits->report) return 0;
    const std::uint64_t total = Count(downloadTotal);
    const std::uint64_t received = Count(downloaded);
    if (limits->reportEveryMs != 0) {
        const auto now = std::chrono::steady_clock::now();
        const bool end = total > 0 && received >= total;
        if (end ? download->endReported
                : now - download->lastReport < std::chrono::milliseconds(limits->reportEveryMs)) {
            return 0;
        }
        download->lastReport = now;
        download->endReported = end;
    }
    return limits->report(total, received);
}

int SendProgress(platform::HWND window, std::uint64_t total, std::uint64_t received) {
    platform::WPARAM wTotal = 0;
    platform::LPARAM lReceived = 0;
    ToMessageCounts(total, received, &wTotal, &lReceived);
    platform::LRESULT answer = 1;
    if (!platform::SendWindowMessageTimeout(window, vl::WM_UPDATER_BYTES, wTotal, lReceived,
                                            platform::kSmtoNormal, vl::kBytesAnswerTimeoutMs,
                                            &answer)) {
        return 1;
    }
    return static_cast<int>(answer);
}

TransferOutcome DownloadFile(const std::string& url, std::u16string_view path,
                             const TransferLimits& limits) {
    // Without a transfer handle nothing may be touched on disk.
    if (SessionAccess::Curl(t_session) == nullptr) {
        CURL* probe = curl_easy_init();
        if (probe == nullptr) return FailedBeforeTransfer(kNoTransferHandle);
        curl_easy_cleanup(probe);
    }
    platform::File file = platform::File::CreateAlways(path);
    if (!file.IsOpen()) return FailedBeforeTransfer(kCannotCreateTarget);
    TransferOutcome outcome = DownloadToFile(url, file, limits, BodyObserver());
    // Flushed before anyone renames it into place or records it as done.
    if (outcome.Ok() && !file.FlushToDisk()) return FailedFlush(file);
    return outcome;
}

TransferOutcome DownloadToFile(const std::string& url, const platform::File& file,
                               const TransferLimits& limits, const BodyObserver& observer) {
    CURL* const kept = SessionAccess::Curl(t_session);
    CURL* handle = kept != nullptr ? kept : curl_easy_init();
    if (handle == nullptr) return FailedBeforeTransfer(kNoTransferHandle);
    DownloadTarget target{&file, limits.maxBytes, &observer};
    target.limits = &limits;
    target.lastReport = std::chrono::steady_clock::now();
    // The library's own words for this transfer's failure, kept per transfer.
    char detail[CURL_ERROR_SIZE] = {};

    SetCurlOption(handle, CURLOPT_URL, url.c_str());
    SetCurlOptionPointer(handle, CURLOPT_WRITEFUNCTION, &DownloadWriteCallback);
    SetCurlOptionPointer(handle, CURLOPT_WRITEDATA, &target);
    if (limits.report) {
        SetCurlOptionPointer(handle, CURLOPT_PROGRESSFUNCTION, &DownloadProgressCallback);
        SetCurlOptionPointer(handle, CURLOPT_PROGRESSDATA, &target);
        SetCurlOption(handle, CURLOPT_NOPROGRESS, 0L);
    }
    SetCurlOptionPointer(handle, CURLOPT_ERRORBUFFER, detail);
    // The library would otherwise set SIGPIPE aside and back around every
    // call; its sockets send with MSG_NOSIGNAL, and its resolver is threaded.
    SetCurlOption(handle, CURLOPT_NOSIGNAL, 1L);
    // Larger blocks: a sixth of the writes and progress reports of the
    // library's default, which otherwise cost a third of a large download.
    SetCurlOption(handle, CURLOPT_BUFFERSIZE, kReceiveBlockSize);
    // A peer that stops sending without closing, or drips, would otherwise
    // hold a windowless transfer (the manifest, a silent check) for ever.
    SetCurlOption(handle, CURLOPT_LOW_SPEED_LIMIT, kMinimumBytesPerSecond);
    SetCurlOption(handle, CURLOPT_LOW_SPEED_TIME, g_stallLimitSeconds.load());
    if (limits.totalSeconds > 0) {
        const double scaled = static_cast<double>(limits.totalSeconds) * g_totalLimitScale.load();
        SetCurlOption(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(scaled * 1000));
    }
    // Read once: the heads to pass over and the options agree.
    const bool follow = FollowsRedirects();
    const RequestOptions request(handle, limits.revalidate, limits.range, follow,
                                 limits.heldValidator);
    FailureFacts facts;
    facts.url = url;
    bool proxyUnreadable = false;
    facts.proxy = ApplyProxySettings(handle, &proxyUnreadable);
    facts.followsRedirects = follow;
    ApplyServerTrust(handle);
    ApplyTransferSettings(handle, url, follow);

    int result =
        proxyUnreadable ? kProxySettingsUnreadable : static_cast<int>(curl_easy_perform(handle));
    if (target.tooLarge) {
        result = kDownloadTooLarge;
    } else if (result != CURLE_OK) {
        // The library's detail belongs to its own result only.
        facts.detail = detail;
        facts.diskFull = result == CURLE_WRITE_ERROR && file.DiskFull();
    }
    TransferOutcome outcome = TransferOutcomeOf(handle, result, std::move(facts));
    if (handle == kept) {
        // Drops this transfer's options, which point into this frame; the
        // library keeps the connection and its caches for the next one.
        curl_easy_reset(handle);
    } else {
        curl_easy_cleanup(handle);
    }
    return outcome;
}

}  // namespace vl
