#include <cstdlib>

#include "platform/memory.h"

namespace platform {

// Large pages on Windows need a privilege that ordinary users lack; plain
// heap memory it is.
void* AllocateFileBuffer(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void FreeFileBuffer(void* buffer) { std::free(buffer); }

}  // namespace platform
