#include "app/switches.h"

#include "runtime/restart_lock.h"

namespace vl {

namespace {

bool Contains(const std::u16string& text, const char16_t* word) {
    return text.find(word) != std::u16string::npos;
}

}  // namespace

Switches ReadSwitches(const std::u16string& tail, const std::u16string& whole) {
    Switches s;
    s.check = Contains(tail, u"--check");
    s.autoMode = Contains(tail, u"--auto");
    s.unattended = !s.check && Contains(tail, u"--unattended");
    // The program's own path counts too: a folder named so makes every start a restart.
    s.restart = Contains(whole, kRestartSwitch);
    return s;
}

}  // namespace vl
