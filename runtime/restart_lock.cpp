#include "runtime/restart_lock.h"

#include <atomic>

#include "platform/named_objects.h"
#include "platform/path.h"
#include "runtime/log.h"

namespace vl {

namespace {

// Null whenever this process holds no handle to the lock.
std::atomic<platform::NamedMutex*> g_restartLock{nullptr};
std::vector<std::u16string> g_extraArguments;
std::atomic<platform::ProcessId> g_successor{0};
std::atomic<bool> g_startedBySelfReplacement{false};

}  // namespace

bool RelaunchUpdater() {
    platform::NamedObjectStatus status;
    platform::NamedMutex* lock = platform::CreateNamedMutex(kRestartLockName, true, &status);
    g_restartLock.store(lock);
    if (lock == nullptr) {
        WriteLog(u"Can't take the restart lock; the new updater was not started");
        return false;
    }
    if (status == platform::NamedObjectStatus::AlreadyExists) {
        // Another hand-over is under way: starting one more updater would race it.
        WriteLog(u"Another updater is restarting; the new updater was not started");
        platform::WaitNamedMutex(lock);
        platform::ReleaseNamedMutex(lock);
        platform::CloseNamedMutex(lock);
        g_restartLock.store(nullptr);
        return false;
    }
    std::vector<std::u16string> arguments{kRestartSwitch};
    arguments.insert(arguments.end(), g_extraArguments.begin(), g_extraArguments.end());
    platform::ProcessId pid = 0;
    if (!platform::StartProcess(platform::ModulePath(), arguments, &pid)) {
        WriteLog(u"Can't start the new updater");
        return false;
    }
    g_successor.store(pid);
    return true;
}

bool WaitRestartLock() {
    platform::NamedObjectStatus status;
    const platform::OwnedNamedMutex lock(
        platform::CreateNamedMutex(kRestartLockName, false, &status));
    if (lock == nullptr) return false;
    if (status == platform::NamedObjectStatus::AlreadyExists) {
        platform::WaitNamedMutex(lock.get());
        platform::ReleaseNamedMutex(lock.get());
    }
    return true;
}

bool RestartUnderWay() {
    platform::NamedObjectStatus status;
    const platform::OwnedNamedMutex lock(
        platform::CreateNamedMutex(kRestartLockName, false, &status));
    return lock == nullptr || status != platform::NamedObjectStatus::Created;
}

void ReleaseRestartLock() {
    platform::NamedMutex* lock = g_restartLock.exchange(nullptr);
    if (lock == nullptr) return;
    platform::ReleaseNamedMutex(lock);
    platform::CloseNamedMutex(lock);
}

void SetRelaunchExtraArguments(std::vector<std::u16string> arguments) {
    g_extraArguments = std::move(arguments);
}

platform::ProcessId RelaunchedProcess() { return g_successor.load(); }

void SetStartedBySelfReplacement(bool value) { g_startedBySelfReplacement.store(value); }

bool StartedBySelfReplacement() { return g_startedBySelfReplacement.load(); }

}  // namespace vl
