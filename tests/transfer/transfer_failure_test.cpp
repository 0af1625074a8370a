// The words of a failed transfer, built from what the transfer saw.
#include <gtest/gtest.h>

#include <string>

#include "transfer/download.h"
#include "transfer/proxy_settings.h"
#include "transfer/transfer_failure.h"

namespace {

TEST(TransferFailure, WordsForWhatTheTransferSaw) {
    struct Case {
        const char* name;
        vl::FailureFacts facts;
        std::string words;
    };
    const Case cases[] = {
        {"success", {.code = 0, .httpStatus = 200, .url = "http://127.0.0.1:8080/f"}, ""},
        {"server 404",
         {.code = 22,
          .httpStatus = 404,
          .url = "http://127.0.0.1:8080/dir/file.dll",
          .detail = "The requested URL returned error: 404"},
         "transfer error 22 (HTTP response code said error): the server answered HTTP 404 for "
         "http://127.0.0.1:8080/dir/file.dll"},
        {"server 404 after redirects",
         {.code = 22,
          .httpStatus = 404,
          .url = "http://vluser:s3cret@127.0.0.1:8080/f.dll",
          .finalUrl = "http://127.0.0.1:9090/cdn/f.dll"},
         "transfer error 22 (HTTP response code said error): the server answered HTTP 404 for "
         "http://127.0.0.1:9090/cdn/f.dll (redirected from http://127.0.0.1:8080/f.dll)"},
        {"too many redirects",
         {.code = 47, .followsRedirects = true, .detail = "Maximum (5) redirects followed"},
         "transfer error 47 (Number of redirects hit maximum amount): the server redirected more "
         "than 5 times (a redirect loop, or a chain too long)"},
        {"a redirect elsewhere",
         {.code = 1,
          .followsRedirects = true,
          .detail = "Protocol \"file\" not supported or disabled in libcurl"},
         "transfer error 1 (Unsupported protocol): a redirect led to a URL that the updater does "
         "not follow (only http and https, and from an https server only https) (Protocol "
         "\"file\" not supported or disabled in libcurl)"},
        {"unsupported, no redirects",
         {.code = 1, .detail = "Protocol \"ftp\" not supported or disabled in libcurl"},
         "transfer error 1 (Unsupported protocol): Protocol \"ftp\" not supported or disabled in "
         "libcurl"},
        {"credentials in the URL",
         {.code = 22, .httpStatus = 403, .url = "https://vluser:s3cret@updates.example/Update.txt"},
         "transfer error 22 (HTTP response code said error): the server answered HTTP 403 for "
         "https://updates.example/Update.txt"},
        {"plain proxy 407",
         {.code = 22, .httpStatus = 407, .url = "http://127.0.0.1/f", .proxy = "127.0.0.1:3128"},
         "transfer error 22 (HTTP response code said error): the proxy answered HTTP 407, it "
         "wants valid credentials"},
        {"tunnel 407",
         {.code = 56, .proxyStatus = 407, .detail = "CONNECT tunnel failed, response 407"},
         "transfer error 56 (Failure when receiving data from the peer): the proxy refused the "
         "tunnel with HTTP 407, it wants valid credentials"},
        {"tunnel refused",
         {.code = 56, .proxyStatus = 403, .detail = "CONNECT tunnel failed, response 403"},
         "transfer error 56 (Failure when receiving data from the peer): the proxy refused the "
         "tunnel with HTTP 403"},
        {"name lookup",
         {.code = 6,
          .url = "http://updates.example.invalid/Update.txt",
          .detail = "Could not resolve host: updates.example.invalid"},
         "transfer error 6 (Couldn't resolve host name): the server's name "
         "updates.example.invalid was not found"},
        {"proxy name lookup",
         {.code = 5,
          .proxy = "proxy.example.invalid:3128",
          .detail = "Could not resolve proxy: proxy.example.invalid"},
         "transfer error 5 (Couldn't resolve proxy name): the name of the proxy "
         "proxy.example.invalid:3128 was not found"},
        {"proxy unreachable",
         {.code = 7,
          .url = "http://127.0.0.2/f",
          .proxy = vl::ProxyShownName("vluser:s3cret@127.0.0.1", 3128),
          .detail = "Failed to connect to 127.0.0.1 port 3128 after 0 ms: Connection refused"},
         "transfer error 7 (Couldn't connect to server): no connection to the proxy "
         "127.0.0.1:3128 (Failed to connect to 127.0.0.1 port 3128 after 0 ms: Connection "
         "refused)"},
        {"server unreachable",
         {.code = 7,
          .url = "http://127.0.0.2/f",
          .detail = "Failed to connect to 127.0.0.2 port 80 after 0 ms: Connection refused"},
         "transfer error 7 (Couldn't connect to server): Failed to connect to 127.0.0.2 port 80 "
         "after 0 ms: Connection refused"},
        {"certificate",
         {.code = 60,
          .url = "https://127.0.0.1/f",
          .detail = "SSL certificate problem: unable to get local issuer certificate"},
         "transfer error 60 (SSL peer certificate or SSH remote key was not OK): SSL certificate "
         "problem: unable to get local issuer certificate; if the server has a CA of its own, set "
         "CaFile in Config\\Server.ini to the server's CA"},
        {"handshake",
         {.code = 35,
          .detail = "OpenSSL/3.0.11: error:0A00010B:SSL routines::wrong version number"},
         "transfer error 35 (SSL connect error): OpenSSL/3.0.11: error:0A00010B:SSL "
         "routines::wrong version number; if the server has a CA of its own, set CaFile in "
         "Config\\Server.ini to the server's CA"},
        {"full disk",
         {.code = 23, .detail = "Failure writing output to destination", .diskFull = true},
         "transfer error 23 (Failed writing received data to disk/application): No space left on "
         "the disk"},
        {"detail that says no more",
         {.code = 28, .detail = "Timeout was reached\n"},
         "transfer error 28 (Timeout was reached)"},
        {"detail that says more",
         {.code = 28,
          .detail = "Operation timed out after 1001 milliseconds with 0 bytes received"},
         "transfer error 28 (Timeout was reached): Operation timed out after 1001 milliseconds "
         "with 0 bytes received"},
        {"no target",
         {.code = vl::kCannotCreateTarget},
         "transfer error 101: the file to download into cannot be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string words = vl::DescribeTransferFailure(c.facts);
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(words.find("s3cret"), std::string::npos);
        EXPECT_EQ(words.find("vluser"), std::string::npos);
    }
}

// A proxy is named by host and port alone, whatever its address holds.
TEST(TransferFailure, ProxyNamesLeaveCredentialsOut) {
    struct Case {
        const char* addr;
        long port;
        const char* shown;
    };
    const Case cases[] = {
        {"127.0.0.1", 3128, "127.0.0.1:3128"},
        {"vluser:s3cret@proxy.example:8080", 3128, "proxy.example:8080"},
        {"http://vluser:s3cret@proxy.example", 8080, "proxy.example:8080"},
        {"socks5h://vluser:s3cret@[::1]", 0, "[::1]:1080"},
        {"https://proxy.example", 0, "proxy.example:443"},
        {"", 3128, ""},  // the library takes it for no proxy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(vl::ProxyShownName(c.addr, c.port), c.shown);
    }
}

}  // namespace
