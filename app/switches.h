// The command-line switches. Each is a case-sensitive substring test: a
// switch counts wherever its text occurs, also inside a longer word.
#pragma once

#include <string>

namespace vl {

struct Switches {
    bool check = false;       // --check, in the tail
    bool autoMode = false;    // --auto, in the tail
    bool unattended = false;  // --unattended, in the tail (check mode wins)
    bool restart = false;     // --restart, anywhere in the whole command line
};

// tail: the command line without the program name; whole: with it.
Switches ReadSwitches(const std::u16string& tail, const std::u16string& whole);

}  // namespace vl
