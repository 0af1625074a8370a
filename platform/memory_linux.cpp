#include <sys/mman.h>

#include <cstdlib>

#include "platform/memory.h"

namespace platform {

namespace {
constexpr size_t kHugePage = 2u << 20;
}  // namespace

void* AllocateFileBuffer(size_t size) {
    if (size == 0) size = 1;
    if (size < kHugePage) return std::malloc(size);
    void* buffer = nullptr;
    if (posix_memalign(&buffer, kHugePage, size) != 0) return nullptr;
    // Advice only: without it the buffer works the same, just slower.
    madvise(buffer, (size + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
    return buffer;
}

void FreeFileBuffer(void* buffer) { std::free(buffer); }

}  // namespace platform
