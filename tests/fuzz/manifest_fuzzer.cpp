// Feeds arbitrary bytes to the manifest reader as an Update.txt and checks
// what the updater relies on: pieces within the line limit, paths that the
// safety test accepts staying inside the program folder, and the updater's
// own line only ever being the top-level Updater.exe, a used line never
// naming the updater's own files or holding a control character, and a body
// with a well-formed line always taken for a manifest.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/manifest.h"
#include "engine/manifest_rules.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/program_file_rules.h"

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
    bool formed = false;
    while (reader.Read(&piece)) {
        ++pieces;
        Check(!piece.text.empty() && piece.text.size() <= vl::kManifestLineLimit);
        const vl::ManifestLine line = vl::SplitManifestLine(piece);
        Check(line.digest.size() <= vl::kDigestLength);
        Check(line.relativePath.find(u'/') == std::u16string::npos);
        if (vl::IsUpdaterLine(line))
            Check(platform::EqualsIgnoringAsciiCase(line.relativePath, u"Updater.exe"));
        formed = formed || vl::HasManifestForm(line);
        if (vl::CheckManifestLine(piece, line, u"Updater") == vl::LineRefusal::None) {
            Check(vl::IsDigestString(line.digest) && line.separator == u"    ");
            Check(!vl::NamesProgramFile(line.relativePath, u"Updater"));
            for (const char16_t c : line.relativePath) Check(c >= 0x20 && c != 0x7F);
        }
        if (line.namesFile && vl::IsSafeRelativePath(line.relativePath)) {
            const std::u16string resolved =
                platform::CanonicalizePath(u"/prog\\" + line.relativePath);
            Check(resolved == u"/prog" || resolved.rfind(u"/prog/", 0) == 0);
        }
    }
    Check(pieces <= size);
    if (formed) Check(!vl::IsNotAManifest(platform::FromUtf8(path)));
    return 0;
}
