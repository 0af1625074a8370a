#include "tools/publish/name_rules.h"

#include <map>
#include <set>

#include "engine/manifest.h"
#include "platform/text.h"
#include "runtime/device_names.h"
#include "runtime/program_file_rules.h"
#include "runtime/program_files.h"
#include "tools/publish/manifest_text.h"

namespace vl::publish {

namespace {

// The installed updater's name, after which its log is named.
constexpr char16_t kInstalledUpdaterName[] = u"Updater";

std::string HexByte(unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    return std::string("0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

std::optional<std::string> CharacterRefusal(std::string_view name) {
    // The manifest is read as UTF-8 only when all of it is: one name in
    // another encoding would turn every other name into other characters.
    if (!IsUtf8Text(name)) {
        return std::string(
            "is not valid UTF-8, the only encoding the manifest can carry beyond "
            "ASCII");
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return "holds the control character " + HexByte(byte);
        const std::string shown(1, c);
        switch (c) {
            case '\\':
                return "holds \"\\\", the manifest's folder separator";
            case ':':
                return "holds \":\", which the updater refuses in a path";
            case '<':
            case '>':
            case '"':
            case '|':
            case '?':
            case '*':
                return "holds \"" + shown + "\", which Windows does not allow in a file name";
            default:
                break;
        }
    }
    return std::nullopt;
}

std::optional<std::string> NameRefusal(std::string_view name) {
    if (name.empty()) return std::string("is empty: two separators in a row");
    if (auto refusal = CharacterRefusal(name)) return refusal;
    if (name.front() == ' ') {
        return std::string("begins with a blank, which reads as part of the four-blank separator");
    }
    if (name.back() == ' ') {
        return std::string(
            "ends in a blank, which the updater strips from the end of a line and Windows from "
            "the end of any name");
    }
    if (name.back() == '.') return std::string("ends in \".\", which Windows drops");
    if (IsWindowsDeviceName(UpdaterChars(name))) return std::string("is a device name on Windows");
    return std::nullopt;
}

// The path and each folder above it, longest last: "a/b/c" gives "a", "a/b", "a/b/c".
std::vector<std::string_view> Prefixes(std::string_view path) {
    std::vector<std::string_view> prefixes;
    size_t end = 0;
    while ((end = path.find('/', end)) != std::string_view::npos) {
        prefixes.push_back(path.substr(0, end));
        ++end;
    }
    prefixes.push_back(path);
    return prefixes;
}

}  // namespace

std::string ManifestPath(const ReleaseEntry& entry) {
    std::string path = entry.path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    if (entry.emptyFolder) path += std::string("\\") + kPlaceholderName;
    return path;
}

std::optional<std::string> PathRefusal(const ReleaseEntry& entry) {
    size_t start = 0;
    for (;;) {
        const size_t end = entry.path.find('/', start);
        const std::string_view name =
            std::string_view(entry.path)
                .substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (auto refusal = NameRefusal(name)) return "the name " + Quoted(name) + " " + *refusal;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // An empty folder is listed by its placeholder: an empty "Config" is fine.
    if (IsUpdaterLocalFile(entry.emptyFolder ? entry.path + "/" + kPlaceholderName : entry.path)) {
        return "the updater keeps " + Quoted(entry.path) + " for itself in the program folder";
    }
    const std::string path = ManifestPath(entry);
    const std::u16string asRead = UpdaterChars(path);
    if (!entry.emptyFolder && IsPlaceholderPath(asRead)) {
        return std::string(
            "ends in \".placeholder\": the updater would take it for an empty folder and never "
            "download it");
    }
    if (asRead != kUpdaterFile && platform::EqualsIgnoringAsciiCase(asRead, kUpdaterFile)) {
        return std::string("the updater would take its line for its own, the line of Updater.exe");
    }
    const size_t lineLength = kTailStart + asRead.size() + 1;
    if (lineLength > kManifestLineLimit) {
        return "its line would hold " + std::to_string(lineLength) +
               " characters with the line break; the updater reads lines of at most " +
               std::to_string(kManifestLineLimit);
    }
    if (!IsSafeRelativePath(asRead)) return std::string("the updater refuses it as unsafe");
    return std::nullopt;
}

std::vector<Problem> CaseCollisions(const std::vector<ReleaseEntry>& entries) {
    std::vector<Problem> problems;
    std::map<std::string, std::string> seen;  // lowercase to the spelling met first
    std::set<std::string> reported;
    for (const ReleaseEntry& entry : entries) {
        for (const std::string_view prefix : Prefixes(entry.path)) {
            const std::string lower = platform::ToLowerAscii(prefix);
            const auto [it, added] = seen.emplace(lower, std::string(prefix));
            if (added || it->second == prefix || !reported.insert(std::string(prefix)).second) {
                continue;
            }
            problems.push_back(
                Problem{std::string(prefix), "differs from " + Quoted(it->second) +
                                                 " only in case; on Windows both are one file"});
        }
    }
    return problems;
}

bool IsUpdaterLocalFile(std::string_view path) {
    return NamesProgramFile(UpdaterChars(path), kInstalledUpdaterName);
}

}  // namespace vl::publish
