// Downloading one URL into one file by HTTP GET. With a window, the transfer
// reports its byte progress to it synchronously (WM_UPDATER_BYTES, at most
// 500 ms per report) and the window's answer decides whether it goes on: that
// is how the user's abort stops a running download. Without a window nothing
// is reported and nothing but the transfer itself can end it.
//
// DownloadFile runs on the caller's thread and blocks until the transfer is
// over; the callbacks run inside it. StartTransferLibrary must have run.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/messages.h"

namespace vl {

enum DownloadResult : int {
    kDownloadOk = 0,            // CURLE_OK: the whole body was received and written
    kNoTransferHandle = 100,    // nothing was touched on disk
    kCannotCreateTarget = 101,  // nothing was sent
    // any other value: the transfer library's own result code
};

struct DownloadTarget {
    const platform::File* hFile;
    platform::HWND hWnd;  // 0 when the caller passed no window
};

// Fetches url (UTF-8, the caller's code page) into the file at path (relative
// paths against the working directory; every folder must exist). The target
// is created or emptied before anything is requested, and never deleted: a
// failed transfer leaves whatever arrived.
int DownloadFile(platform::HWND window, const std::string& url, std::u16string_view path);

// The transfer's write function: one write of the delivered block. Anything
// less than all of it ends the transfer with CURLE_WRITE_ERROR.
size_t DownloadWriteCallback(char* data, size_t size, size_t count, void* target);

// The transfer's progress function: sends the counts to the window and
// returns its answer (0 go on); no answer within 500 ms stops the transfer.
int DownloadProgressCallback(void* target, double downloadTotal, double downloaded,
                             double uploadTotal, double uploaded);

// Test hook: a stall without a single byte for this many seconds ends a
// transfer with CURLE_OPERATION_TIMEDOUT (default 60).
void SetStallLimitSeconds(long seconds);

}  // namespace vl
