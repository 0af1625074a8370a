/*
 * Turns the command line into a Switches value by searching its text, without splitting it into
 * arguments; only --jitter goes on to cut out and parse a value.
 */
#include "app/switches.h"

#include "engine/load_control.h"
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
    const size_t jitter = tail.find(u"--jitter");
    if (jitter != std::u16string::npos) {
        s.jitterGiven = true;
        const size_t start = jitter + 8;
        const size_t end = tail.find_first_of(u" \t\"", start);
        // For the tail "--jitter=30 --check", start is 8 and end is 11, which gives "--jitter=30".
        s.jitterText = tail.substr(jitter, end == std::u16string::npos ? end : end - jitter);
        std::int64_t seconds = 0;
        // The "=" test also ensures that jitterText has at least nine characters, so substr(9)
        // cannot throw. If parsing fails, jitterSeconds stays -1.
        if (start < tail.size() && tail[start] == u'=' &&
            ParseWaitSeconds(std::u16string_view(s.jitterText).substr(9), &seconds)) {
            s.jitterSeconds = seconds;
        }
    }
    return s;
}

}  // namespace vl
