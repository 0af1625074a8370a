#include "engine/staged_download.h"

#include "engine/digest.h"
#include "platform/fault_point.h"
#include "platform/file.h"
#include "platform/path.h"
#include "runtime/program_files.h"

namespace vl {

// The file layer makes staged programs executable by this very mark.
static_assert(std::u16string_view(kTemporaryMark) == u".vltmp");

std::u16string StagedPath(std::u16string_view target) {
    return std::u16string(target) + kTemporaryMark;
}

int FetchStaged(platform::HWND window, const std::string& url, std::u16string_view target,
                const std::u16string* expectedDigest, const TransferLimits& limits,
                int* downloadCode, const StagedCheck& check) {
    const std::u16string stagedPath = StagedPath(target);
    // Held from its creation to its rename: another process of ours (a check
    // beside an update) can neither empty it nor rename it meanwhile. A
    // leftover of a killed run is emptied here and reused.
    platform::File staged = platform::File::CreateAlways(stagedPath);
    if (!staged.IsOpen()) {
        *downloadCode = kCannotCreateTarget;
        return kStagedDownloadFailed;
    }
    DigestStream digest;
    *downloadCode = DownloadToFile(window, url, staged, limits,
                                   [&digest](const char* data, size_t size) {
                                       digest.Update(data, size);
                                   });
    if (*downloadCode == kDownloadOk && !staged.FlushToDisk()) *downloadCode = kDownloadWriteError;
    if (*downloadCode != kDownloadOk) {
        platform::DeleteFileInside(stagedPath);
        return kStagedDownloadFailed;
    }
    platform::FaultPoint("staged", target);
    std::u16string received;
    if (expectedDigest != nullptr && (!digest.Finish(&received) || received != *expectedDigest)) {
        platform::DeleteFileInside(stagedPath);
        return kStagedWrongDigest;
    }
    if (check && (!staged.AllowReaders() || !check(stagedPath))) {
        platform::DeleteFileInside(stagedPath);
        return kStagedRefused;
    }
    if (!platform::MoveFileReplacing(stagedPath, target)) {
        platform::DeleteFileInside(stagedPath);
        return kStagedCannotPlace;
    }
    platform::FaultPoint("placed", target);
    return kStagedOk;
}

}  // namespace vl
