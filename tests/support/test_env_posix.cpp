/*
 * Sets and clears environment variables through the C library, replacing any existing value.
 */
#include <stdlib.h>

#include "test_env.h"

namespace vltest {

void SetEnv(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace vltest
