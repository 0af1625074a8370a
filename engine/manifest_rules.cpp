#include "engine/manifest_rules.h"

#include "runtime/log.h"
#include "runtime/program_file_rules.h"

namespace vl {

LineRefusal CheckManifestLine(const ManifestPiece& piece, const ManifestLine& line,
                              std::u16string_view appName) {
    if (piece.partOfLongLine) return LineRefusal::LongLine;
    if (!line.namesFile) return LineRefusal::NoPath;
    if (!IsDigestString(line.digest)) return LineRefusal::Digest;
    if (line.separator != u"    ") return LineRefusal::Separator;
    // The split stops at a NUL; what follows it must not pass unseen.
    if (piece.text.find(u'\0') != std::u16string::npos) return LineRefusal::ControlCharacter;
    for (const char16_t c : line.relativePath) {
        if (c < 0x20 || c == 0x7F) return LineRefusal::ControlCharacter;
    }
    if (!IsSafeRelativePath(line.relativePath)) return LineRefusal::UnsafePath;
    if (NamesProgramFile(line.relativePath, appName)) return LineRefusal::ProgramFile;
    return LineRefusal::None;
}

const char16_t* LineRefusalText(LineRefusal refusal) {
    switch (refusal) {
        case LineRefusal::None:
            return u"used";
        case LineRefusal::NoPath:
            return u"names no file";
        case LineRefusal::LongLine:
            return u"longer than 498 characters";
        case LineRefusal::Digest:
            return u"no digest of 32 lowercase hexadecimal digits";
        case LineRefusal::Separator:
            return u"the digest is not followed by four blanks";
        case LineRefusal::ControlCharacter:
            return u"a control character in the path";
        case LineRefusal::UnsafePath:
            return u"a path that leaves the program folder or that Windows reads otherwise";
        case LineRefusal::ProgramFile:
            return u"a path the updater keeps for itself";
    }
    return u"";
}

bool IsNotAManifest(std::u16string_view path) {
    ManifestReader reader;
    if (!reader.Open(path)) return false;
    ManifestPiece piece;
    bool empty = true;
    while (reader.Read(&piece)) {
        empty = false;
        if (HasManifestForm(SplitManifestLine(piece))) return false;
    }
    return !empty;
}

}  // namespace vl
