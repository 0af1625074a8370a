// INI documents as the program keeps its settings: UTF-16 text in memory,
// UTF-8 on disk with a byte-order mark, names compared without regard to
// case, one value per key, no multi-line values, " = " between key and value,
// CR LF line ends.
#pragma once

#include <SimpleIni.h>

#include <string_view>

namespace platform {

// The program's own UTF-16 text, whichever conversion the library was built
// with (ICU on Linux, where this is its CSimpleIniW; Win32 on Windows).
using IniDocument = CSimpleIniTempl<char16_t, SI_NoCase<char16_t>, SI_ConvertW<char16_t>>;

// Applies the settings above to an empty document.
void PrepareIniDocument(IniDocument& document);

enum class IniFileRead {
    kLoaded,
    kMissing,
    // There, but not read: no file (a folder), not readable by this user, or
    // text in none of the forms DecodeSettingsText knows. The document stays
    // empty: a file half understood must not pass for settings.
    kUnreadable,
};

// Loads the file into the document, whichever of Notepad's encodings it was
// saved in.
IniFileRead ReadIniFile(IniDocument& document, std::u16string_view path);

// ReadIniFile, for callers to whom a file not read is the same as none.
inline bool LoadIniFile(IniDocument& document, std::u16string_view path) {
    return ReadIniFile(document, path) == IniFileRead::kLoaded;
}

// The bytes a save writes: the byte-order mark, then the document.
std::string SerializeIni(const IniDocument& document);

// Writes the document to the file, replacing its content. Nothing is written
// when the file cannot be opened for writing; a write cut short leaves the old
// content in place.
bool SaveIniFile(const IniDocument& document, std::u16string_view path);

}  // namespace platform
