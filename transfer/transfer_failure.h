// Why the last transfer failed, in words, for those who read a console: the
// transfer library's text beside its number and, where a server or a proxy
// answered, what it answered, so that a proxy's 407 reads differently from a
// server's 404. Any thread may call these; the last transfer to end wins.
#pragma once

#include <curl/curl.h>

#include <string>

namespace vl {

// What one transfer ended with and, when it failed, why in words.
struct TransferOutcome {
    int code = 0;          // a DownloadResult, or the transfer library's own result code
    long httpStatus = 0;   // the server's (or a plain proxy's) HTTP answer; 0: none
    long proxyStatus = 0;  // the proxy's answer to CONNECT; 0: none
    std::string words;     // UTF-8, for the user; empty on success
    [[nodiscard]] bool Ok() const { return code == 0; }
};

// Called once per transfer, after it ended; a success clears the record.
void NoteTransferResult(CURL* handle, int result);

// UTF-8; empty when the last transfer succeeded (or none ran).
std::string LastTransferFailure();

// The words for a result and the answers seen; 0 where nobody answered.
std::string DescribeTransferFailure(int result, long responseCode, long connectCode);

}  // namespace vl
