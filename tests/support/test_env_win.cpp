// _putenv_s changes the C library's copy, which getenv reads, and the
// process's own block, which a started program inherits.
#include <stdlib.h>

#include "test_env.h"

namespace vltest {

void SetEnv(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable.
void UnsetEnv(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

}  // namespace vltest
