#include "engine/file_scan.h"

#include <unordered_set>

#include "engine/digest.h"
#include "engine/manifest.h"
#include "engine/manifest_rules.h"
#include "engine/update_run.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_file_rules.h"
#include "runtime/program_files.h"

namespace vl {

namespace {

// Logs a refused line once: an overlong line at its first piece only.
void LogRefusal(const ManifestPiece& piece, LineRefusal refusal, int lineNumber, bool lineStart) {
    if (refusal == LineRefusal::LongLine) {
        if (lineStart) WriteLog(u"Skipping a line of Update.txt longer than 498 characters");
        return;
    }
    std::u16string_view text = piece.text;
    if (!text.empty() && text.back() == u'\n') text.remove_suffix(1);
    WriteLog(u"Skipping line %i of Update.txt (%s): %s", lineNumber, LineRefusalText(refusal),
             std::u16string(text));
}

// The path the scan works on. The updater's own file answers to any case of
// its name, as it would on a case-insensitive file system; only that spelling
// exists here.
std::u16string WorkingPath(const std::u16string& relativePath) {
    if (platform::EqualsIgnoringAsciiCase(relativePath, kUpdaterFile)) return kUpdaterFile;
    return relativePath;
}

}  // namespace

void ScanFiles(UpdateRun& run) {
    WorkQueue& queue = run.Queue();
    UpdateObserver& observer = run.Observer();
    ManifestReader reader;
    if (!reader.Open()) {
        queue.MarkScanFinished(true);
        return;
    }
    WriteLog(u"File scan started");
    const std::u16string appName = ApplicationName();
    ManifestPiece piece;
    bool lineStart = true;
    int lineNumber = 0;
    // Each file is examined once per run, by its first line: a repeat (in any
    // case or spelling that names the same file on Windows) only counts as
    // dealt with, so a manifest naming one file a million times fetches it once.
    std::unordered_set<std::u16string> seen;
    bool complete = true;
    while (reader.Read(&piece)) {
        if (run.StopRequested()) break;
        if (lineStart) ++lineNumber;
        const ManifestLine line = SplitManifestLine(piece);
        const LineRefusal refusal = CheckManifestLine(piece, line, appName);
        if (refusal != LineRefusal::None) LogRefusal(piece, refusal, lineNumber, lineStart);
        lineStart = piece.text.back() == u'\n';
        const std::u16string path = WorkingPath(line.relativePath);
        if (refusal != LineRefusal::None || !seen.insert(FoldRelativePath(path)).second) {
            observer.Steps(0, 1);
            continue;
        }
        if (!platform::PathExists(path)) {
            queue.Append(PendingFile{path, line.digest});
            continue;
        }
        std::u16string digest;
        if (HashFile(path, &digest) != HashFileResult::Ok) {
            WriteLog(u"Can't calculate hash of %s", path);
            complete = false;
            break;
        }
        if (digest != line.digest) {
            queue.Append(PendingFile{path, line.digest, digest});
        } else {
            observer.Steps(0, 1);
        }
    }
    reader.Close();
    WriteLog(u"File scan finished");
    queue.MarkScanFinished(complete);
}

}  // namespace vl
