/*
 * Loads the window's shared library at run time, looks up its entry function and passes it the
 * link; the entry's answer becomes the result.
 */
#include "app/window_mode.h"

#include <cstdio>
#include <string>

#include "platform/shared_library.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "runtime/revision.h"

namespace vl {

namespace {

// Found through the executable's run path: beside an installed executable,
// in the build folder for a build's own.
constexpr char kWindowLibrary[] = "UpdaterWindow.so";

using WindowEntry = bool (*)(const MainWindowLink*);

}  // namespace

WindowModeResult RunWindowMode(const MainWindowLink& link) {
    std::string error;
    platform::SharedLibrary* library = platform::LoadSharedLibrary(kWindowLibrary, &error);
    auto entry =
        reinterpret_cast<WindowEntry>(platform::FindSharedSymbol(library, VL_WINDOW_ENTRY));
    // One null test covers two failures: a library that did not load, where error keeps the
    // loader's text, and one without the entry symbol, which gets its own text here.
    if (entry == nullptr) {
        if (library != nullptr) error = std::string(kWindowLibrary) + " is of another build";
        std::fprintf(stderr, "%s: the window's library could not be loaded: %s\n",
                     platform::ToUtf8(kUpdaterFile).c_str(), error.c_str());
        WriteLog(u"The window's library could not be loaded: %s", platform::FromUtf8(error));
        return WindowModeResult::NoWindowLibrary;
    }
    // False here means that the library was found but its window system did not start.
    return entry(&link) ? WindowModeResult::Shown : WindowModeResult::NoWindowSystem;
}

}  // namespace vl
