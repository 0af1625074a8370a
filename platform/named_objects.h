// Named objects shared between this user's processes: a block of shared
// memory (file mapping) and a mutex. They live in the user's private runtime
// folder. "Exists" and "held" are kernel locks that vanish with their holder,
// so a crashed process never blocks a later one. An object file that belongs
// to another user or is open to others is refused as "access denied".
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

enum class NamedObjectStatus {
    Created,        // a new object
    AlreadyExists,  // another handle existed (ERROR_ALREADY_EXISTS)
    AccessDenied,   // refused (ERROR_ACCESS_DENIED); no handle
    Failed,         // any other failure; no handle
};

struct NamedMapping;
struct NamedMutex;

// Whether this user's named objects can be had safely. False when there is
// no private place for them (another user may have taken the usual one):
// every create below then fails with AccessDenied. Where the system keeps
// named objects itself, always true.
bool NamedObjectsAvailable();

// CreateFileMappingW on the paging file: a zeroed block of `size` bytes when
// no handle to the name exists anywhere, else the existing block. Returns null
// on failure; *status tells which case happened.
NamedMapping* CreateNamedMapping(std::string_view name, std::uint32_t size,
                                 NamedObjectStatus* status);

// OpenFileMappingW followed by CloseHandle: whether any process holds a handle.
bool NamedMappingExists(std::string_view name);

// MapViewOfFile of the block's first 4 bytes for reading and writing; null on
// failure. Valid until UnmapNamedSlot.
std::uint32_t* MapNamedSlot(NamedMapping* mapping);
void UnmapNamedSlot(std::uint32_t* slot);

// Aligned 32-bit access to a slot that other processes read without a lock.
void StoreSlot(std::uint32_t* slot, std::uint32_t value);
std::uint32_t LoadSlot(const std::uint32_t* slot);

void CloseNamedMapping(NamedMapping* mapping);

// CreateMutexW. With initialOwner, a newly created mutex is held by this
// handle; an existing one is not taken. Returns null with AccessDenied or
// Failed. The handle may be used and closed from any thread: ownership belongs
// to the handle, not to the thread that took it.
NamedMutex* CreateNamedMutex(std::string_view name, bool initialOwner, NamedObjectStatus* status);

// WaitForSingleObject with INFINITE: takes the mutex, also when its holder
// ended without letting go.
void WaitNamedMutex(NamedMutex* mutex);

// ReleaseMutex: lets go if this handle holds the mutex; false otherwise.
bool ReleaseNamedMutex(NamedMutex* mutex);

bool NamedMutexHeld(const NamedMutex* mutex);

void CloseNamedMutex(NamedMutex* mutex);

// Owners that close what they hold when dropped, on every path.
struct NamedMappingCloser {
    void operator()(NamedMapping* mapping) const { CloseNamedMapping(mapping); }
};
struct NamedSlotUnmapper {
    void operator()(std::uint32_t* slot) const { UnmapNamedSlot(slot); }
};
struct NamedMutexCloser {
    void operator()(NamedMutex* mutex) const { CloseNamedMutex(mutex); }
};
using OwnedNamedMapping = std::unique_ptr<NamedMapping, NamedMappingCloser>;
using OwnedNamedSlot = std::unique_ptr<std::uint32_t, NamedSlotUnmapper>;
using OwnedNamedMutex = std::unique_ptr<NamedMutex, NamedMutexCloser>;

}  // namespace platform
