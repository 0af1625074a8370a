#include <dlfcn.h>

#include "platform/shared_library.h"

namespace platform {

SharedLibrary* LoadSharedLibrary(const char* name, std::string* error) {
    // Bound at once, so that a library that does not fit fails here and not
    // in the middle of a run.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = why != nullptr ? why : name;
    }
    return static_cast<SharedLibrary*>(handle);
}

void* FindSharedSymbol(SharedLibrary* library, const char* name) {
    if (library == nullptr) return nullptr;
    return dlsym(library, name);
}

}  // namespace platform
