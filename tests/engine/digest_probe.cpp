// Digests one file with the address space limited to 256 MiB, to show how a
// file larger than any buffer fares (the whole-file read fails, the digest in
// pieces does not). Prints "<ReadWholeFile> <HashFile>".
#include <sys/resource.h>

#include <cstdio>

#include "engine/digest.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
#ifndef VL_SANITIZED
    // Sanitizer builds reserve huge address ranges; they get the limit through
    // their allocator options instead.
    rlimit limit{256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
#endif
    const std::u16string path = platform::FromUtf8(argv[1]);
    unsigned char* buffer = nullptr;
    std::uint32_t length = 0;
    const int read = vl::ReadWholeFile(path, &buffer, &length);
    if (read == vl::kReadOk) vl::FreeWholeFile(buffer);
    std::u16string digest = u"untouched";
    const int hash = static_cast<int>(vl::HashFile(path, &digest));
    std::printf("%d %d %s\n", read, hash, platform::ToUtf8(digest).c_str());
    return 0;
}
