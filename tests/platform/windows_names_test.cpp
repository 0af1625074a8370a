// Every platform and runtime header compiles beside <windows.h>, whose macros
// rename functions such as PostMessage and DeleteFile and define WM_CLOSE and
// its kind. Without <windows.h> a stand-in defines the same macros.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "windows_macros.h"
#endif

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/file.h"
#include "platform/ini_document.h"
#include "platform/md5.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/named_objects.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/user_dirs.h"
#include "platform/user_secret.h"
#include "runtime/log.h"
#include "runtime/program_files.h"
#include "runtime/restart_lock.h"
#include "runtime/updater_messages.h"

namespace {

// The portable numbers are the system's own.
static_assert(platform::kWmClose == WM_CLOSE);
static_assert(platform::kWmQuit == WM_QUIT);
static_assert(platform::kWmCommand == WM_COMMAND);
static_assert(platform::kWmUser == WM_USER);
static_assert(platform::kSmtoNormal == SMTO_NORMAL);
static_assert(vl::WM_UPDATER_STATUS == WM_USER + 1);

TEST(WindowsNames, PortableNamesStayTheirOwnBesideTheSystemsMacros) {
    // Taking the addresses names each function as written in its header; a
    // name that a macro renamed would not link.
    const void* functions[] = {
        reinterpret_cast<const void*>(&platform::PostWindowMessage),
        reinterpret_cast<const void*>(&platform::SendWindowMessageTimeout),
        reinterpret_cast<const void*>(&platform::DeleteFileAt),
        reinterpret_cast<const void*>(&vl::PostUpdaterStatus),
    };
    for (const void* function : functions) EXPECT_NE(function, nullptr);
}

}  // namespace
