#pragma once

// The test process's own environment, set and cleared the same way on every
// build (what the product reads through getenv sees the change). Main thread,
// while no other thread of the test reads the environment.

#include <string>

namespace vltest {

void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

}  // namespace vltest
