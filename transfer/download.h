// Downloading one URL into one file by HTTP GET. With a report function in
// its limits, the transfer reports its byte progress to it synchronously and
// the answer decides whether it goes on: that is how the user's abort stops
// a running download (SendProgress passes the report on to a window, with
// WM_UPDATER_BYTES and at most 500 ms per report). Without one nothing is
// reported and nothing but the transfer itself can end it.
//
// DownloadFile runs on the caller's thread and blocks until the transfer is
// over; the callbacks run inside it. StartTransferLibrary must have run.
// The transfer library stays behind this header: results are its numbers,
// named here for those the callers tell apart, with the cause in words.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/messages.h"
#include "transfer/response_head.h"
#include "transfer/transfer_failure.h"

namespace vl {

enum DownloadResult : int {
    kDownloadOk = 0,                 // CURLE_OK: the whole body was received and written
    kDownloadBadUrl = 3,             // CURLE_URL_MALFORMAT
    kDownloadHttpError = 22,         // CURLE_HTTP_RETURNED_ERROR: a status of 400 or more
    kDownloadWriteError = 23,        // CURLE_WRITE_ERROR: the target did not take the data
    kDownloadTimedOut = 28,          // CURLE_OPERATION_TIMEDOUT
    kDownloadStopped = 42,           // CURLE_ABORTED_BY_CALLBACK: the window said stop
    kDownloadBadEncoding = 61,       // CURLE_BAD_CONTENT_ENCODING: a body that cannot be decoded
    kDownloadTooLarge = 63,          // CURLE_FILESIZE_EXCEEDED: over TransferLimits::maxBytes
    kNoTransferHandle = 100,         // nothing was touched on disk
    kCannotCreateTarget = 101,       // nothing was sent
    kProxySettingsUnreadable = 102,  // nothing was sent: see ApplyProxySettings
    // any other value: the transfer library's own result code
};

// A connection kept alive across the transfers of one thread. While a session
// is open on a thread, every DownloadFile and DownloadToFile on that thread
// reuses its transfer handle, and with it the open connection to the server
// (options and proxy settings are still set afresh for each transfer);
// without one, each transfer makes and releases its own handle. Sessions
// nest; the innermost is used. Opened and closed on one thread, never shared.
class TransferSession {
  public:
    TransferSession();
    ~TransferSession();
    TransferSession(const TransferSession&) = delete;
    TransferSession& operator=(const TransferSession&) = delete;

  private:
    friend struct SessionAccess;
    struct Handle;
    Handle* handle_;  // null when the library gave no handle
    TransferSession* outer_;
};

// Bounds of one transfer beyond the minimum speed every transfer keeps.
struct TransferLimits {
    std::uint64_t maxBytes = 0;  // a longer body fails with kDownloadTooLarge; 0 none
    long totalSeconds = 0;       // the whole transfer; 0 none
    bool revalidate = false;     // ask caches to revalidate (a refetch after a wrong digest)
    // The validator of the copy the caller holds (ResponseHead::ChangeValidator):
    // the server answers 304 with no body while that copy is current. Empty: the
    // whole body, unconditionally.
    std::string heldValidator;
    const RangeRequest* range = nullptr;  // a resumed download; null for the whole body
    // Progress is reported at most this often, the first report this long
    // after the start, and the end once whenever it comes; 0: every time
    // the library reports. A report to a window is a round trip to the
    // window's thread, which costs more than a small file's whole transfer.
    unsigned reportEveryMs = 0;
    // Takes each report (at the pace above): the byte counts, total 0 while
    // unknown. Its answer decides: 0 goes on, anything else stops the
    // transfer with kDownloadStopped. Empty: nothing is reported.
    std::function<int(std::uint64_t total, std::uint64_t received)> report;
};

// One progress report to the window, and its answer (0 goes on); a window
// that does not answer in time, or is gone, answers 1. The message carries
// 32-bit counts: from 2 GiB on both are scaled down together.
int SendProgress(platform::HWND window, std::uint64_t total, std::uint64_t received);

// Sees every block of the body once it is written.
using BodyObserver = std::function<void(const char* data, size_t size)>;

struct DownloadTarget {
    const platform::File* hFile;
    std::uint64_t maxBytes = 0;
    const BodyObserver* observer = nullptr;
    std::uint64_t received = 0;
    bool tooLarge = false;
    const TransferLimits* limits = nullptr;  // its pace and report function; null: neither
    std::chrono::steady_clock::time_point lastReport;  // or the start
    bool endReported = false;
};

// Fetches url (UTF-8, the caller's code page) into the file at path (relative
// paths against the working directory; every folder must exist). The target
// is created or emptied before anything is requested, and never deleted: a
// failed transfer leaves whatever arrived. A complete body is flushed to the
// disk before the call succeeds (a failed flush gives kDownloadWriteError).
[[nodiscard]] TransferOutcome DownloadFile(const std::string& url, std::u16string_view path,
                                           const TransferLimits& limits = {});

// The transfer into a file the caller has created and keeps (it may hold it
// across a check and a rename); nothing is flushed here.
[[nodiscard]] TransferOutcome DownloadToFile(const std::string& url, const platform::File& file,
                                             const TransferLimits& limits,
                                             const BodyObserver& observer);

// The transfer's write function: writes the delivered block, going on after
// a short write so that a full disk shows as such (the next write fails for
// it). Anything less than all of it ends the transfer with
// kDownloadWriteError.
size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* target);

// The transfer's progress function: hands the counts to the limits' report
// function at their pace and returns its answer (0 go on).
int DownloadProgressCallback(void* target, double downloadTotal, double downloaded,
                             double uploadTotal, double uploaded);

// Every transfer ends with kDownloadTimedOut when it receives less
// than kMinimumBytesPerSecond for the stall limit in seconds (default 60): a
// peer that stops, or drips a few bytes a second, cannot hold it for ever.
constexpr long kMinimumBytesPerSecond = 100;

// Test hooks: the stall limit, and a factor (1 by default) that scales the
// total time limits callers pass, so that tests of them are quick. A process
// takes the factor from VL_TEST_TIME_LIMIT_SCALE when the transfer library
// starts.
void SetStallLimitSeconds(long seconds);
void SetTotalLimitScale(double scale);

}  // namespace vl
