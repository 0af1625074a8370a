// Whether a path names one of the files the updater keeps for itself in the
// program folder (runtime/program_files.h). A manifest that could name them
// would take the updater over: another server or proxy for good, a state or
// a self-update that can never be written again. The names are compared as
// Windows compares them, so a Linux run refuses what would be the same file
// on Windows. Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The path's components, "\" (or "/") between them, as Windows resolves
// them: empty and "." components dropped, trailing dots and blanks of each
// name dropped, the letters A to Z made lowercase; joined with "\". Two
// paths with one such form name one file on Windows.
std::u16string FoldRelativePath(std::u16string_view relativePath);

// The updater's own files, "\" between names: the manifest, the updater's
// replacement and old copy, the old copy of its console companion, the
// Config files, and the log of the executable
// named appName (and Updater.log, the log of the installed updater).
std::vector<std::u16string> ProgramFileNames(std::u16string_view appName);

// True when the relative path names one of ProgramFileNames, or has one of
// them as a folder on its way ("Updater.exe.new\.placeholder"); names the
// Config folder itself as a file; has Updater.exe as a folder on its way; or
// has a component holding the temporary-file mark; or lies in the server's
// folder (kServerFolder) at the top. In any case of letters.
bool NamesProgramFile(std::u16string_view relativePath, std::u16string_view appName);

}  // namespace vl
