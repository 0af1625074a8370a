// Looks at the updater's windows from another process, as a second program
// on the same desktop would: the Linux-side window tests run it under Wine
// beside Updater.exe. Prints what it finds on stdout.
//
//   window_probe TITLE text ID             the control's text (ID 0: the window's)
//   window_probe TITLE wait ID TEXT SECS   until the text is TEXT; exit 1 on time-out
//   window_probe TITLE buttons             "Update 1 0 1 1 1 1": label, Update,
//                                          Abort, Verify, Start, Setup Proxy, close box
//   window_probe TITLE rect ID             screen rectangle: "x y width height"
//   window_probe TITLE settext ID TEXT     WM_SETTEXT
//   window_probe TITLE select ID INDEX     CB_SETCURSEL
//   window_probe TITLE minimize | iconic   ShowWindow(SW_MINIMIZE) | IsIconic
//   window_probe TITLE handle              the window handle, decimal
//   window_probe TITLE accessible ID       what a screen reader learns of the
//                                          control: "ROLE\tNAME\tVALUE\tDESCRIPTION",
//                                          ROLE as a number (ROLE_SYSTEM_*)
//   window_probe - unprotect TEXT          the stored proxy password, in the clear
#include <windows.h>

#include <oleacc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/wide_win.h"
#include "transfer/password_protection.h"

namespace {

std::wstring Text(HWND window) {
    wchar_t buffer[1024] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL,
                        2000, nullptr);
    return buffer;
}

void Print(const std::wstring& text) {
    const std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(
                               CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr)),
                           '\0');
    std::string out = utf8;
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()),
                        nullptr, nullptr);
    std::printf("%s\n", out.c_str());
}

HWND Control(HWND window, int id) { return id == 0 ? window : GetDlgItem(window, id); }

int Buttons(HWND window) {
    std::wstring line = Text(GetDlgItem(window, 1002));
    for (int id : {1002, 1004, 1006, 1007, 1009}) {
        line += IsWindowEnabled(GetDlgItem(window, id)) ? L" 1" : L" 0";
    }
    // Another process's system menu cannot always be read: "?" then.
    const UINT close = GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND);
    if (close == static_cast<UINT>(-1)) {
        line += L" ?";
    } else {
        line += (close & (MF_GRAYED | MF_DISABLED)) != 0 ? L" 0" : L" 1";
    }
    Print(line);
    return 0;
}

int Wait(HWND window, int id, const std::wstring& expected, int seconds) {
    std::wstring text;
    for (int i = 0; i < seconds * 20; ++i) {
        text = Text(Control(window, id));
        if (text == expected) return 0;
        Sleep(50);
    }
    Print(text);
    return 1;
}

}  // namespace

std::wstring AccessibleText(IAccessible* object,
                            HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if ((object->*get)(self, &text) != S_OK || text == nullptr) return L"";
    std::wstring result(text, SysStringLen(text));
    SysFreeString(text);
    return result;
}

// Over the accessibility of another process, as a screen reader reads it.
int PrintAccessible(HWND control) {
    CoInitialize(nullptr);
    IAccessible* object = nullptr;
    const HRESULT found =
        AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void**>(&object));
    if (FAILED(found)) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(control, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT),
                            SMTO_NORMAL, 2000, &answer);
        std::fprintf(stderr, "no accessible object: 0x%08lx (WM_GETOBJECT answered %llu)\n",
                     static_cast<unsigned long>(found), static_cast<unsigned long long>(answer));
        return 1;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    const long roleNumber =
        object->get_accRole(self, &role) == S_OK && role.vt == VT_I4 ? role.lVal : 0;
    Print(std::to_wstring(roleNumber) + L"\t" + AccessibleText(object, &IAccessible::get_accName) +
          L"\t" + AccessibleText(object, &IAccessible::get_accValue) + L"\t" +
          AccessibleText(object, &IAccessible::get_accDescription));
    object->Release();
    CoUninitialize();
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring command = argv[2];
    if (command == L"unprotect" && argc == 4) {
        std::u16string clear = vl::UnprotectProxyPassword(platform::FromWide(argv[3]));
        Print(platform::Wide(clear));
        return 0;
    }
    const HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr) {
        std::fputs("no such window\n", stderr);
        return 3;
    }
    const int id = argc > 3 ? _wtoi(argv[3]) : 0;
    if (command == L"text") {
        Print(Text(Control(window, id)));
    } else if (command == L"wait" && argc == 6) {
        return Wait(window, id, argv[4], _wtoi(argv[5]));
    } else if (command == L"buttons") {
        return Buttons(window);
    } else if (command == L"rect") {
        RECT r{};
        GetWindowRect(Control(window, id), &r);
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    } else if (command == L"settext" && argc == 5) {
        SendMessageW(Control(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
    } else if (command == L"select" && argc == 5) {
        SendMessageW(Control(window, id), CB_SETCURSEL, static_cast<WPARAM>(_wtoi(argv[4])), 0);
    } else if (command == L"minimize") {
        ShowWindow(window, SW_MINIMIZE);
    } else if (command == L"iconic") {
        std::printf("%d\n", IsIconic(window) ? 1 : 0);
    } else if (command == L"accessible") {
        return PrintAccessible(Control(window, id));
    } else if (command == L"handle") {
        std::printf("%llu\n",
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    } else {
        return 2;
    }
    return 0;
}
