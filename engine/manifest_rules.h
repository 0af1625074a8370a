// Which manifest lines the updater acts on, and whether a downloaded body is
// a manifest at all. A server (or whatever answers in its place: a login
// page, a proxy's error page) chooses every byte of the manifest, so a line
// is used only when nothing in it could make the updater write outside the
// listed files or rewrite its own. Every other line creates nothing; the scan
// counts it as dealt with and logs it once.
//
// Pure functions over a line, callable from any thread; the file functions
// open the file with a handle of their own.
#pragma once

#include <string_view>

#include "engine/manifest.h"

namespace vl {

enum class LineRefusal {
    None,              // the line is used
    NoPath,            // too short for a path, or nothing but blanks after the digest
    LongLine,          // a piece of a line longer than the reader's limit
    Digest,            // not 32 lowercase hexadecimal digits
    Separator,         // the digest is not followed by exactly four blanks
    ControlCharacter,  // a control character (or NUL) in the line's path
    UnsafePath,        // refused by IsSafeRelativePath
    ProgramFile,       // names a file the updater keeps for itself
};

// Why the line is not used; appName names the running executable, whose log
// the manifest may not name.
LineRefusal CheckManifestLine(const ManifestPiece& piece, const ManifestLine& line,
                              std::u16string_view appName);

// A few words for the log.
const char16_t* LineRefusalText(LineRefusal refusal);

// True when the file is not empty and not one of its lines has the form of a
// manifest line (HasManifestForm): an HTML page, a compressed body. An empty
// file is a manifest with no lines; a file that cannot be opened is left for
// the caller's own reading to report.
bool IsNotAManifest(std::u16string_view path);

}  // namespace vl
