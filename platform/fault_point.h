// Test hook for fault injection: the process stops dead (as by a power cut
// or kill -9) when it reaches the point that the environment variable
// VL_TEST_KILL_AT names, either "<point>" or "<point>:<subject>"; where
// signals exist, it stops (SIGSTOP) at the one VL_TEST_PAUSE_AT names, until
// it is continued or killed, so that a test can act at that very moment. Only the
// environment the process was started with can arm it; nothing a server or
// a manifest sends reaches it. Any thread.
#pragma once

#include <string_view>

namespace platform {

void FaultPoint(const char* point, std::u16string_view subject = {});

}  // namespace platform
