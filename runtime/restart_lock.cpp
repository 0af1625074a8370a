#include "runtime/restart_lock.h"

#include <atomic>

#include "platform/named_objects.h"
#include "platform/path.h"

namespace vl {

namespace {

// Null whenever this process holds no handle to the lock.
std::atomic<platform::NamedMutex*> g_restartLock{nullptr};
std::u16string g_extraArguments;
std::atomic<platform::ProcessId> g_successor{0};

}  // namespace

bool RelaunchUpdater() {
    platform::NamedObjectStatus status;
    platform::NamedMutex* lock = platform::CreateNamedMutex(kRestartLockName, true, &status);
    g_restartLock.store(lock);
    if (status == platform::NamedObjectStatus::AlreadyExists ||
        status == platform::NamedObjectStatus::AccessDenied || lock == nullptr) {
        // Another hand-over is under way: starting one more updater would race it.
        if (lock != nullptr) {
            platform::WaitNamedMutex(lock);
            platform::ReleaseNamedMutex(lock);
            platform::CloseNamedMutex(lock);
        }
        g_restartLock.store(nullptr);
        return false;
    }
    std::u16string commandLine = platform::QuotePathSpaces(platform::ModulePath());
    commandLine += u" ";
    commandLine += kRestartSwitch;
    commandLine += g_extraArguments;
    platform::ProcessId pid = 0;
    if (!platform::StartProcess(commandLine, &pid)) return false;
    g_successor.store(pid);
    return true;
}

void WaitRestartLock() {
    platform::NamedObjectStatus status;
    platform::NamedMutex* lock = platform::CreateNamedMutex(kRestartLockName, false, &status);
    if (status == platform::NamedObjectStatus::AlreadyExists && lock != nullptr) {
        platform::WaitNamedMutex(lock);
        platform::ReleaseNamedMutex(lock);
    }
    platform::CloseNamedMutex(lock);
}

void ReleaseRestartLock() {
    platform::NamedMutex* lock = g_restartLock.exchange(nullptr);
    if (lock == nullptr) return;
    platform::ReleaseNamedMutex(lock);
    platform::CloseNamedMutex(lock);
}

void SetRelaunchExtraArguments(std::u16string arguments) {
    g_extraArguments = std::move(arguments);
}

platform::ProcessId RelaunchedProcess() { return g_successor.load(); }

}  // namespace vl
