// The messages by which the update engine drives the main window, and the
// fixed texts they carry. Status and final texts are string constants that
// live for the whole process: the pointer itself travels in wParam.
#pragma once

#include <string>
#include <string_view>

#include "platform/messages.h"

namespace vl {

// wParam: fixed text
constexpr platform::UINT WM_UPDATER_STATUS = platform::kWmUser + 1;
// wParam: N steps, or 0 for one more
constexpr platform::UINT WM_UPDATER_STEP = platform::kWmUser + 2;
// wParam: fixed text; lParam: 1 error
constexpr platform::UINT WM_UPDATER_FINISHED = platform::kWmUser + 3;
// wParam: handed-over file name; lParam: a FileShown
constexpr platform::UINT WM_UPDATER_FILE = platform::kWmUser + 4;
// sent; wParam total, lParam received
constexpr platform::UINT WM_UPDATER_BYTES = platform::kWmUser + 100;

constexpr unsigned kBytesAnswerTimeoutMs = 500;

inline constexpr char16_t kTextChecking[] = u"Checking for updates...";
inline constexpr char16_t kTextDownloadingUpdater[] = u"Downloading new version of updater...";
inline constexpr char16_t kTextDownloadingFiles[] = u"Downloading new and updated files...";
inline constexpr char16_t kTextCantConnect[] = u"Can't connect to server";
inline constexpr char16_t kTextCantHash[] = u"Can't calculate hash";
inline constexpr char16_t kTextNoUpdates[] = u"No updates found";
inline constexpr char16_t kTextCantOpenManifest[] = u"Can't open Update.txt";
inline constexpr char16_t kTextCantDownload[] = u"Can't download file";
inline constexpr char16_t kTextUpdated[] = u"Vellacor has been successfully updated";
inline constexpr char16_t kTextUserAborted[] = u"User aborted";
// No file can be made in the program folder: the run ends before any request.
inline constexpr char16_t kTextFolderNotWritable[] = u"The program folder is not writable";
// A thread of the run could not be started: the run ends at once.
inline constexpr char16_t kTextCantStart[] = u"Can't start the update";

inline platform::WPARAM TextParam(const char16_t* text) {
    return reinterpret_cast<platform::WPARAM>(text);
}
inline const char16_t* ParamText(platform::WPARAM wParam) {
    return reinterpret_cast<const char16_t*>(wParam);
}

// Posts WM_UPDATER_STATUS with a fixed text.
bool PostUpdaterStatus(platform::HWND window, const char16_t* text);

// Posts WM_UPDATER_FINISHED with a fixed text and the error flag.
bool PostUpdaterFinished(platform::HWND window, const char16_t* text, bool error);

// Posts WM_UPDATER_STEP: (count, 0) sets the range, (0, 1) counts one step.
bool PostUpdaterStep(platform::HWND window, int count, int step);

// Whose bytes the WM_UPDATER_BYTES after a WM_UPDATER_FILE count. Only the
// unattended run, with downloads at once, tells anything but kFileShown.
enum FileShown : platform::LPARAM {
    kFileShown = 0,       // the file's download starts, and the bytes are its own
    kFileNotShown = 1,    // it starts, and the bytes are still another file's
    kFileShownAgain = 2,  // from now on the bytes are this file's, started earlier
};

// Posts WM_UPDATER_FILE with a fresh copy of the name that belongs to the
// receiver from then on; released here when the post fails.
bool PostUpdaterFile(platform::HWND window, std::u16string_view name, FileShown shown = kFileShown);

// The receiver's side of WM_UPDATER_FILE: the name, with the handed-over copy
// released. A null parameter gives an empty name.
std::u16string TakeUpdaterFile(platform::WPARAM wParam);

}  // namespace vl
