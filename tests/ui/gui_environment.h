// Every GUI test program runs on a virtual display of its own: an Xvfb that
// picks a free display number itself (so parallel test programs never
// collide), started before the first test and stopped after the last. The
// window system is started on it once per program.
#pragma once

#include <string>

namespace vltest {

// ":N" of the program's own display; empty before the environment is up.
const std::string& TestDisplay();

}  // namespace vltest
