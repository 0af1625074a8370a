// A stand-in for Vellacor.exe on Windows: creates the instance record
// VL_MAPPED_DATA as the main application does, writes a window handle into
// its slot, and holds it until a file appears at the stop path. With a ready
// path, it makes that file once the record exists.
//   vl_instance_holder <slot value> <stop path> [<ready path>]
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    HANDLE record = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                       L"VL_MAPPED_DATA");
    if (record == nullptr) return 1;
    auto* slot = static_cast<std::uint32_t*>(MapViewOfFile(record, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    if (slot == nullptr) return 1;
    *slot = static_cast<std::uint32_t>(std::wcstoul(argv[1], nullptr, 0));
    if (argc > 3) {
        HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (ready == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(ready);
    }
    while (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) Sleep(20);
    UnmapViewOfFile(slot);
    CloseHandle(record);
    return 0;
}
