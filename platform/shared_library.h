// Shared libraries loaded on demand, for code that only one run mode needs
// (the window's toolkit, the X11 client library): a run without a window
// then never maps them. Any thread may call these.
#pragma once

#include <string>

namespace platform {

struct SharedLibrary;

// Loads a library by file name (searched as the system searches for the
// executable's own libraries) or by path. Null when it cannot be loaded;
// *error, when given, then says why. A loaded library stays loaded for the
// life of the process: toolkits do not survive being unloaded.
SharedLibrary* LoadSharedLibrary(const char* name, std::string* error);

// The address of an exported symbol, or null.
void* FindSharedSymbol(SharedLibrary* library, const char* name);

}  // namespace platform
