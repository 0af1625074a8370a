// Buffers for whole files.
#pragma once

#include <cstddef>

namespace platform {

// A buffer of `size` bytes (at least one), or null when memory is exhausted.
// Large buffers are backed by huge pages where the system offers them: a
// file read whole into ordinary pages spends more time faulting them in and
// missing the TLB than digesting them.
void* AllocateFileBuffer(size_t size);
void FreeFileBuffer(void* buffer);

}  // namespace platform
