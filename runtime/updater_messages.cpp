#include "runtime/updater_messages.h"

#include <cstring>
#include <new>

namespace vl {

namespace {

void ReleaseFileName(platform::WPARAM wParam) { delete[] reinterpret_cast<char16_t*>(wParam); }

}  // namespace

bool PostUpdaterStatus(platform::HWND window, const char16_t* text) {
    return platform::PostWindowMessage(window, WM_UPDATER_STATUS, TextParam(text), 0);
}

bool PostUpdaterFinished(platform::HWND window, const char16_t* text, bool error) {
    return platform::PostWindowMessage(window, WM_UPDATER_FINISHED, TextParam(text), error ? 1 : 0);
}

bool PostUpdaterStep(platform::HWND window, int count, int step) {
    return platform::PostWindowMessage(window, WM_UPDATER_STEP,
                                       static_cast<platform::WPARAM>(count), step);
}

bool PostUpdaterFile(platform::HWND window, std::u16string_view name, FileShown shown) {
    auto* copy = new (std::nothrow) char16_t[name.size() + 1];
    if (copy == nullptr) return false;
    std::memcpy(copy, name.data(), name.size() * sizeof(char16_t));
    copy[name.size()] = u'\0';
    const platform::WPARAM param = reinterpret_cast<platform::WPARAM>(copy);
    if (!platform::PostOwnedMessage(window, WM_UPDATER_FILE, param, shown, &ReleaseFileName)) {
        ReleaseFileName(param);
        return false;
    }
    return true;
}

std::u16string TakeUpdaterFile(platform::WPARAM wParam) {
    if (wParam == 0) return std::u16string();
    std::u16string name(reinterpret_cast<const char16_t*>(wParam));
    ReleaseFileName(wParam);
    return name;
}

}  // namespace vl
