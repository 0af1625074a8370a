#include <curl/curl.h>

#include "engine/digest.h"
#include "engine/manifest.h"
#include "engine/server_url.h"
#include "engine/update_run.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/updater_messages.h"
#include "transfer/download.h"

namespace vl {

namespace {

std::u16string DecimalText(std::int64_t value) {
    return platform::FromUtf8(std::to_string(value));
}

}  // namespace

int RunUpdate(platform::HWND window) {
    const std::u16string runStartTime = DecimalText(platform::UnixTimeNow());
    WriteLog(u"Downloading Update.txt");
    if (window != 0) vl::PostUpdaterStatus(window, vl::kTextChecking);

    std::u16string baseUrl;
    int result = CURLE_URL_MALFORMAT;
    if (GetUpdateBaseUrl(&baseUrl)) {
        result = DownloadFile(0, platform::ToAnsi(baseUrl + kManifestPath), kManifestPath);
    }
    if (result != kDownloadOk) {
        if (window != 0) vl::PostUpdaterFinished(window, vl::kTextCantConnect, true);
        WriteLog(u"Download error %i", result);
        return Failed;
    }

    std::u16string manifestDigest;
    if (HashFile(kManifestPath, &manifestDigest) != kHashOk) {
        if (window != 0) vl::PostUpdaterFinished(window, vl::kTextCantHash, true);
        return Failed;
    }

    std::unique_ptr<UpdateState> state = LoadUpdateState();
    if (GetStateValue(*state, kStateHash) == manifestDigest && !IsUpdateDirty(*state)) {
        if (window != 0) vl::PostUpdaterFinished(window, vl::kTextNoUpdates, false);
        WriteLog(u"No updates found");
        SetStateValue(*state, kStateTime, runStartTime);
        SaveUpdateState(*state);
        return NoUpdates;
    }
    if (window == 0) {
        WriteLog(u"New version found");
        return UpdateAvailable;
    }
    return ApplyUpdate(window, *state, manifestDigest, runStartTime, baseUrl);
}

unsigned RunUpdateThread(void* window) {
    return static_cast<unsigned>(RunUpdate(reinterpret_cast<platform::HWND>(window)));
}

}  // namespace vl
