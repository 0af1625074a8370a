/*
 * Posts the updater's progress to a window as messages. A file name travels as a heap copy:
 * PostUpdaterFile makes it, and TakeUpdaterFile turns it into a string and frees it.
 */
#include "platform/updater_messages.h"

#include <cstring>
#include <new>

namespace platform {

namespace {

void ReleaseFileName(WPARAM wParam) { delete[] reinterpret_cast<char16_t*>(wParam); }

}  // namespace

bool PostUpdaterStatus(HWND window, const char16_t* text) {
    return PostMessage(window, WM_UPDATER_STATUS, TextParam(text), 0);
}

bool PostUpdaterFinished(HWND window, const char16_t* text, bool error) {
    return PostMessage(window, WM_UPDATER_FINISHED, TextParam(text), error ? 1 : 0);
}

bool PostUpdaterStep(HWND window, int count, int step) {
    return PostMessage(window, WM_UPDATER_STEP, static_cast<WPARAM>(count), step);
}

bool PostUpdaterFile(HWND window, std::u16string_view name) {
    // One more unit for the terminator, by which TakeUpdaterFile finds the end.
    auto* copy = new (std::nothrow) char16_t[name.size() + 1];
    if (copy == nullptr) return false;
    std::memcpy(copy, name.data(), name.size() * sizeof(char16_t));
    copy[name.size()] = u'\0';
    const WPARAM param = reinterpret_cast<WPARAM>(copy);
    if (!PostOwnedMessage(window, WM_UPDATER_FILE, param, 0, &ReleaseFileName)) {
        // A failed post leaves the copy with this function.
        ReleaseFileName(param);
        return false;
    }
    return true;
}

// Call it once per message: it frees the copy, so the parameter is dangling afterwards.
std::u16string TakeUpdaterFile(WPARAM wParam) {
    if (wParam == 0) return std::u16string();
    std::u16string name(reinterpret_cast<const char16_t*>(wParam));
    ReleaseFileName(wParam);
    return name;
}

}  // namespace platform
