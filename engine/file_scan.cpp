#include "engine/file_scan.h"

#include <unordered_set>

#include "engine/digest.h"
#include "engine/manifest.h"
#include "engine/work_queue.h"
#include "platform/path.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"

namespace vl {

unsigned ScanFiles(void* windowArgument) {
    const auto window = reinterpret_cast<platform::HWND>(windowArgument);
    ManifestReader reader;
    if (!reader.Open()) {
        ScanFinished.store(true, std::memory_order_release);
        return 0;
    }
    WriteLog(u"File scan started");
    ManifestPiece piece;
    bool inLongLine = false;
    // A path listed twice may be downloading right now; digesting it then
    // would fail, so a repeat is queued again untested.
    std::unordered_set<std::u16string> queued;
    while (reader.Read(&piece)) {
        if (AbortRequested.load(std::memory_order_acquire)) break;
        const ManifestLine line = SplitManifestLine(piece);
        if (piece.partOfLongLine && !inLongLine) {
            WriteLog(u"Skipping a line of Update.txt longer than 498 characters");
        }
        inLongLine = piece.partOfLongLine;
        if (!line.namesFile || !IsSafeRelativePath(line.relativePath)) {
            vl::PostUpdaterStep(window, 0, 1);
            continue;
        }
        if (queued.count(line.relativePath) != 0 || !platform::PathExists(line.relativePath)) {
            queued.insert(line.relativePath);
            AppendPendingFile(PendingFile{line.relativePath, line.digest});
            continue;
        }
        std::u16string digest;
        if (HashFile(line.relativePath, &digest) != kHashOk) {
            WriteLog(u"Can't calculate hash of %s", line.relativePath);
            ScanIncomplete.store(true, std::memory_order_relaxed);
            break;
        }
        if (digest != line.digest) {
            queued.insert(line.relativePath);
            AppendPendingFile(PendingFile{line.relativePath, line.digest});
        } else {
            vl::PostUpdaterStep(window, 0, 1);
        }
    }
    reader.Close();
    WriteLog(u"File scan finished");
    ScanFinished.store(true, std::memory_order_release);
    return 0;
}

}  // namespace vl
