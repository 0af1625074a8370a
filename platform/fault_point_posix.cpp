#include "platform/fault_point.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace platform {

namespace {

bool Armed(const char* variable, const char* point, std::u16string_view subject) {
    const char* armed = std::getenv(variable);
    if (armed == nullptr) return false;
    const std::string name(point);
    return armed == name || armed == name + ":" + ToUtf8(subject);
}

}  // namespace

void FaultPoint(const char* point, std::u16string_view subject) {
    if (Armed("VL_TEST_KILL_AT", point, subject)) kill(getpid(), SIGKILL);
    // The whole process stops as it is, for a test to act beside it before
    // it continues (SIGCONT) or dies. Sent to this very thread: sent to the
    // process, another thread could take it while this one runs on.
    if (Armed("VL_TEST_PAUSE_AT", point, subject)) raise(SIGSTOP);
}

}  // namespace platform
