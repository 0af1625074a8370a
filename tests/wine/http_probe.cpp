// A Windows program that fetches one URL with the Windows build's libcurl and
// writes the body to stdout; its exit code is curl's result code. Linux-side
// tests run it under Wine against the loopback servers, which shows that the
// cross-built libcurl talks to them and fails with the Linux build's codes.
//
//   wine_http_probe --version     "<libcurl version> <TLS backend>"
//   wine_http_probe URL [PROXY]   GET, without following redirections
#include <curl/curl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

namespace {

size_t WriteBody(char* data, size_t size, size_t count, void*) {
    return std::fwrite(data, size, count, stdout) * size;
}

int Fetch(const char* url, const char* proxy) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return CURLE_FAILED_INIT;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // The body goes out byte for byte: no LF to CR LF, no end at Ctrl-Z.
    _setmode(_fileno(stdout), _O_BINARY);
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) return CURLE_FAILED_INIT;
    int code = 0;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        std::printf("%s %s\n", info->version, info->ssl_version ? info->ssl_version : "none");
    } else if (argc == 2 || argc == 3) {
        code = Fetch(argv[1], argc == 3 ? argv[2] : "");
    } else {
        std::fprintf(stderr, "usage: wine_http_probe --version | URL [PROXY]\n");
        code = 2;
    }
    std::fflush(stdout);
    curl_global_cleanup();
    return code;
}
