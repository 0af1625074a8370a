#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/named_objects.h"

namespace platform {

struct NamedMapping {
    HANDLE handle;
};

// A Windows mutex belongs to the thread that took it, and the thread that
// takes the restart lock ends long before the lock is let go. So every
// handle gets a thread of its own that does all taking and letting go: the
// lock belongs to the handle, as the callers expect, whichever thread they
// call from.
struct NamedMutex {
    HANDLE handle = nullptr;
    bool held = false;
    std::thread owner;
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool quit = false;
};

namespace {

std::wstring WideName(std::string_view name) { return std::wstring(name.begin(), name.end()); }

void OwnerLoop(NamedMutex* m) {
    std::unique_lock<std::mutex> lock(m->mutex);
    for (;;) {
        m->changed.wait(lock, [m] { return m->job || m->quit; });
        if (m->job) {
            m->job();
            m->job = nullptr;
            m->changed.notify_all();
            continue;
        }
        return;
    }
}

// Runs f on the handle's own thread and waits until it has run.
void OnOwner(NamedMutex* m, std::function<void()> f) {
    std::unique_lock<std::mutex> lock(m->mutex);
    m->job = std::move(f);
    m->changed.notify_all();
    m->changed.wait(lock, [m] { return !m->job; });
}

void EndOwner(NamedMutex* m) {
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        m->quit = true;
    }
    m->changed.notify_all();
    m->owner.join();
}

NamedObjectStatus StatusOf(HANDLE handle, DWORD error) {
    if (handle == nullptr) {
        return error == ERROR_ACCESS_DENIED ? NamedObjectStatus::AccessDenied
                                            : NamedObjectStatus::Failed;
    }
    return error == ERROR_ALREADY_EXISTS ? NamedObjectStatus::AlreadyExists
                                         : NamedObjectStatus::Created;
}

}  // namespace

// The system keeps named objects in the session's own namespace.
bool NamedObjectsAvailable() { return true; }

NamedMapping* CreateNamedMapping(std::string_view name, std::uint32_t size,
                                 NamedObjectStatus* status) {
    SetLastError(ERROR_SUCCESS);
    HANDLE handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                       WideName(name).c_str());
    *status = StatusOf(handle, GetLastError());
    if (handle == nullptr) return nullptr;
    auto* mapping = new (std::nothrow) NamedMapping{handle};
    if (mapping == nullptr) {
        CloseHandle(handle);
        *status = NamedObjectStatus::Failed;
    }
    return mapping;
}

bool NamedMappingExists(std::string_view name) {
    HANDLE handle = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, WideName(name).c_str());
    if (handle == nullptr) return false;
    CloseHandle(handle);
    return true;
}

std::uint32_t* MapNamedSlot(NamedMapping* mapping) {
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping->handle, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(std::uint32_t));
    return static_cast<std::uint32_t*>(view);
}

void UnmapNamedSlot(std::uint32_t* slot) {
    if (slot != nullptr) UnmapViewOfFile(slot);
}

void StoreSlot(std::uint32_t* slot, std::uint32_t value) {
    __atomic_store_n(slot, value, __ATOMIC_SEQ_CST);
}

std::uint32_t LoadSlot(const std::uint32_t* slot) {
    return __atomic_load_n(slot, __ATOMIC_SEQ_CST);
}

void CloseNamedMapping(NamedMapping* mapping) {
    if (mapping == nullptr) return;
    CloseHandle(mapping->handle);
    delete mapping;
}

NamedMutex* CreateNamedMutex(std::string_view name, bool initialOwner, NamedObjectStatus* status) {
    auto* m = new (std::nothrow) NamedMutex;
    *status = NamedObjectStatus::Failed;
    if (m == nullptr) return nullptr;
    try {
        m->owner = std::thread(OwnerLoop, m);
    } catch (...) {
        delete m;
        return nullptr;
    }
    const std::wstring wide = WideName(name);
    DWORD error = ERROR_SUCCESS;
    OnOwner(m, [&] {
        SetLastError(ERROR_SUCCESS);
        m->handle = CreateMutexW(nullptr, initialOwner ? TRUE : FALSE, wide.c_str());
        error = GetLastError();
    });
    *status = StatusOf(m->handle, error);
    // An existing mutex is opened, never taken, even when ownership was asked for.
    m->held = initialOwner && *status == NamedObjectStatus::Created;
    if (m->handle == nullptr) {
        EndOwner(m);
        delete m;
        return nullptr;
    }
    return m;
}

void WaitNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr || mutex->held) return;
    OnOwner(mutex, [mutex] {
        // An abandoned mutex is taken all the same.
        const DWORD rc = WaitForSingleObject(mutex->handle, INFINITE);
        mutex->held = rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED;
    });
}

bool ReleaseNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr || !mutex->held) return false;
    bool released = false;
    OnOwner(mutex, [&] { released = ReleaseMutex(mutex->handle) != 0; });
    if (released) mutex->held = false;
    return released;
}

bool NamedMutexHeld(const NamedMutex* mutex) { return mutex != nullptr && mutex->held; }

void CloseNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr) return;
    // Closed while held, the mutex is let go as its owner thread ends: the
    // next waiter finds it abandoned, as with a holder that crashed.
    OnOwner(mutex, [mutex] { CloseHandle(mutex->handle); });
    EndOwner(mutex);
    delete mutex;
}

}  // namespace platform
