// The update run: a check of the server's manifest against the remembered
// state and, in an interactive run, the apply phase that brings the
// installation up to date. Without a window it only checks.
//
// RunUpdate may run on any thread and blocks until the run is over. With a
// window, everything the user sees reaches that window through posted
// messages (and the transfers' byte progress, which is sent).
#pragma once

#include <string>

#include "engine/update_state.h"
#include "platform/messages.h"

namespace vl {

enum UpdateResult : int {
    Completed = 0,        // the apply phase ended: done, aborted, or the updater replaced
    Failed = 1,           // the manifest or a file could not be fetched, digested or opened
    UpdateAvailable = 2,  // without a window: an update is due
    NoUpdates = 3,        // the manifest is the one last applied, completely
};

// The longest a slow but steady server may take to send the manifest or its
// signature.
inline constexpr long kManifestTransferSeconds = 300;

// How the apply phase downloads. kWindowPace: one file at a time with the
// window's pause after each. kUnattendedPace: several at once, each worker
// keeping its connection alive, no pause (see download_workers.h).
enum RunPace : int { kWindowPace, kUnattendedPace };

int RunUpdate(platform::HWND window, RunPace pace = kWindowPace);

// RunUpdate as a thread procedure; the argument is the window handle.
unsigned RunUpdateThread(void* window);

// The same for the unattended run: kUnattendedPace, with the manifest and
// the first download worker on one kept-alive connection.
unsigned RunUnattendedUpdateThread(void* window);

// The second phase, on the worker thread: records the new manifest, replaces
// the updater when the manifest lists another one, else downloads every file
// the scan queues. Returns Completed or Failed.
int ApplyUpdate(platform::HWND window, UpdateState& state, const std::u16string& manifestDigest,
                const std::u16string& runStartTime, const std::u16string& baseUrl,
                RunPace pace = kWindowPace);

// The URL of a listed file: the base URL and the relative path with every
// "\" turned into "/", and the blank, "%", "#" and "?" escaped; nothing else
// is escaped.
std::u16string FileUrl(const std::u16string& baseUrl, const std::u16string& relativePath);

}  // namespace vl
