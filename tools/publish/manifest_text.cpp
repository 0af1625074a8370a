#include "tools/publish/manifest_text.h"

#include "engine/manifest.h"
#include "platform/text.h"
#include "runtime/program_files.h"

namespace vl::publish {

namespace {

std::string LineProblem(const ManifestEntry& entry, const ManifestPiece& piece) {
    const ManifestLine line = SplitManifestLine(piece);
    if (piece.partOfLongLine || piece.text.empty() || piece.text.back() != u'\n') {
        return "the updater would not read its line whole";
    }
    if (!line.namesFile || line.relativePath != UpdaterChars(entry.path)) {
        return "the updater would read another path from its line";
    }
    if (line.digest != UpdaterChars(entry.digest)) {
        return "the updater would read another digest from its line";
    }
    if (!IsSafeRelativePath(line.relativePath)) return "the updater refuses its path as unsafe";
    if (IsUpdaterLine(line) != (UpdaterChars(entry.path) == kUpdaterFile)) {
        return "the updater would mistake whose line it is (its own, or another file's)";
    }
    if (IsPlaceholderPath(line.relativePath) != entry.placeholder) {
        return "the updater would mistake a file for a folder or a folder for a file";
    }
    return {};
}

}  // namespace

std::u16string UpdaterChars(std::string_view bytes) { return platform::FromUtf8(bytes); }

std::string ManifestText(const std::vector<ManifestEntry>& entries) {
    std::string text;
    for (const ManifestEntry& entry : entries) {
        text += entry.digest;
        text += kSeparator;
        text += entry.path;
        text += '\n';
    }
    return text;
}

std::vector<Problem> ReadBackProblems(std::u16string_view file,
                                      const std::vector<ManifestEntry>& entries) {
    std::vector<Problem> problems;
    ManifestReader reader;
    if (!reader.Open(file)) {
        problems.push_back(Problem{"Update.txt", "the written file cannot be read back"});
        return problems;
    }
    ManifestPiece piece;
    for (const ManifestEntry& entry : entries) {
        if (!reader.Read(&piece)) {
            problems.push_back(Problem{entry.diskPath, "the updater would not find its line"});
            return problems;
        }
        std::string problem = LineProblem(entry, piece);
        if (!problem.empty()) problems.push_back(Problem{entry.diskPath, std::move(problem)});
    }
    if (reader.Read(&piece)) {
        problems.push_back(Problem{"Update.txt", "the updater would read more lines than written"});
    }
    return problems;
}

}  // namespace vl::publish
