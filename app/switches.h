// The command-line switches. Each is a case-sensitive substring test: a
// switch counts wherever its text occurs, also inside a longer word. The one
// with a value, --jitter=SECONDS, takes the text after "=" up to the next
// blank or quote.
#pragma once

#include <cstdint>
#include <string>

namespace vl {

struct Switches {
    bool check = false;        // --check, in the tail
    bool autoMode = false;     // --auto, in the tail
    bool unattended = false;   // --unattended, in the tail (check mode wins)
    bool restart = false;      // --restart, anywhere in the whole command line
    bool jitterGiven = false;  // --jitter, in the tail
    // Its seconds; -1 when it was given without a whole number of them.
    std::int64_t jitterSeconds = -1;
    std::u16string jitterText;  // as given, for the refusal
};

// tail: the command line without the program name; whole: with it.
Switches ReadSwitches(const std::u16string& tail, const std::u16string& whole);

}  // namespace vl
