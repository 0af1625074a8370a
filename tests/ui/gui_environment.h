// Every GUI test program runs on a virtual display of its own: an Xvfb that
// picks a free display number itself (so parallel test programs never
// collide), started before the first test and stopped after the last. The
// window system is started on it once per program.
#pragma once

#include <string>

namespace vltest {

// ":N" of the program's own display; empty before the environment is up.
const std::string& TestDisplay();

// A program whose tests read its windows over AT-SPI calls this from a
// static initializer: its environment then starts a session bus of its own
// (which starts the accessibility bus on demand) before the window system,
// instead of keeping the toolkit's accessibility bridge off.
bool UseAccessibilityBus();

}  // namespace vltest
