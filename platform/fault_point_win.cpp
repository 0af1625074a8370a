#include <windows.h>

#include <string>

#include "platform/fault_point.h"
#include "platform/wide_win.h"

namespace platform {

void FaultPoint(const char* point, std::u16string_view subject) {
    wchar_t armed[1024];
    const DWORD n = GetEnvironmentVariableW(L"VL_TEST_KILL_AT", armed, 1024);
    if (n == 0 || n >= 1024) return;
    const std::wstring value(armed, n);
    std::wstring name;
    for (const char* p = point; *p != '\0'; ++p) name += static_cast<wchar_t>(*p);
    if (value != name && value != name + L":" + Wide(subject)) return;
    // As abrupt as a power cut: no handler, no flush, 137 as a SIGKILL leaves.
    TerminateProcess(GetCurrentProcess(), 137);
}

}  // namespace platform
