#include "platform/fault_point.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace platform {

void FaultPoint(const char* point, std::u16string_view subject) {
    const char* armed = std::getenv("VL_TEST_KILL_AT");
    if (armed == nullptr) return;
    const std::string name(point);
    if (armed != name && armed != name + ":" + ToUtf8(subject)) return;
    kill(getpid(), SIGKILL);
}

}  // namespace platform
