// Holds one of the updater's named objects the way another process would:
// "record" claims the instance record (writing a window id into its slot),
// "lock" takes the restart lock, "file PATH" keeps a file open for reading
// (as a running program keeps its own files). Prints "ready" once it holds it, and lets go
// cleanly on SIGTERM; SIGKILL shows what a crash leaves behind.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/named_objects.h"
#include "platform/text.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnTerm(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    signal(SIGTERM, OnTerm);
    platform::NamedObjectStatus status;
    platform::NamedMapping* record = nullptr;
    platform::NamedMutex* lock = nullptr;
    platform::File file;
    if (std::strcmp(argv[1], "file") == 0) {
        if (argc < 3) return 2;
        file = platform::File::OpenForReading(platform::FromUtf8(argv[2]));
        if (!file.IsOpen()) return 1;
    } else if (std::strcmp(argv[1], "record") == 0) {
        record = platform::CreateNamedMapping("VL_MAPPED_DATA", 4096, &status);
        std::uint32_t* slot = platform::MapNamedSlot(record);
        if (slot == nullptr) return 1;
        if (argc > 2)
            platform::StoreSlot(slot,
                                static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0)));
    } else {
        lock = platform::CreateNamedMutex("VLUpdaterRestart", true, &status);
        if (lock == nullptr || !platform::NamedMutexHeld(lock)) return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    while (g_stop == 0) pause();
    if (lock != nullptr) {
        platform::ReleaseNamedMutex(lock);
        platform::CloseNamedMutex(lock);
    }
    if (record != nullptr) platform::CloseNamedMapping(record);
    return 0;
}
