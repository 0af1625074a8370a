// Feeds arbitrary bytes to the manifest reader as an Update.txt and checks
// what the updater relies on: pieces within the line limit, paths that the
// safety test accepts staying inside the program folder, and the updater's
// own line only ever being the top-level Updater.exe.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/manifest.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

std::string ManifestFile() {
    static const std::string path = [] {
        char name[] = "/tmp/vl-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string path = ManifestFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    vl::ManifestReader reader;
    Check(reader.Open(platform::FromUtf8(path)));
    vl::ManifestPiece piece;
    size_t pieces = 0;
    while (reader.Read(&piece)) {
        ++pieces;
        Check(!piece.text.empty() && piece.text.size() <= vl::kManifestLineLimit);
        const vl::ManifestLine line = vl::SplitManifestLine(piece);
        Check(line.digest.size() <= vl::kDigestLength);
        Check(line.relativePath.find(u'/') == std::u16string::npos);
        if (vl::IsUpdaterLine(line)) Check(platform::EqualsIgnoringAsciiCase(line.relativePath, u"Updater.exe"));
        if (line.namesFile && vl::IsSafeRelativePath(line.relativePath)) {
            const std::u16string resolved =
                platform::CanonicalizePath(u"/prog\\" + line.relativePath);
            Check(resolved == u"/prog" || resolved.rfind(u"/prog/", 0) == 0);
        }
    }
    Check(pieces <= size);
    return 0;
}
