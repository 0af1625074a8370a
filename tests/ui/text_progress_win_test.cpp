// The Windows text bar as a screen reader asks for it: WM_GETOBJECT for its
// client area, the answer turned into the object by ObjectFromLresult.
// (AccessibleObjectFromWindow does the same, but Wine cannot marshal an
// IAccessible, even within one process; wParam 0 asks for none.)
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <cstdlib>
#include <string>

#include "ui/text_progress_win.h"

namespace {

std::wstring Answer(IAccessible* object,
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

TEST(TextProgressAccessible, AnswersAsANamedProgressBarWithItsValueAndText) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(vl::RegisterTextProgressClass());
    HWND bar = CreateWindowExW(0, vl::kTextProgressClass, L"Data\\a.bin (300/1200)", WS_POPUP, 0, 0,
                               200, 20, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Wine makes windows only with an X display; the window tests under Wine
    // (tests/wine) read the bar of the real window on one.
    const char* display = std::getenv("DISPLAY");
    if (bar == nullptr && (display == nullptr || *display == '\0')) {
        CoUninitialize();
        GTEST_SKIP() << "no display to make a window on";
    }
    ASSERT_NE(bar, nullptr);
    vl::SetTextProgressName(bar, L"File progress");
    SendMessageW(bar, PBM_SETRANGE32, 0, 1200);
    SendMessageW(bar, PBM_SETPOS, 300, 0);

    const LRESULT answer = SendMessageW(bar, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    ASSERT_GT(answer, 0) << "the bar left WM_GETOBJECT to the system";
    IAccessible* object = nullptr;
    ASSERT_EQ(
        ObjectFromLresult(answer, __uuidof(IAccessible), 0, reinterpret_cast<void**>(&object)),
        S_OK);
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    ASSERT_EQ(object->get_accRole(self, &role), S_OK);
    EXPECT_EQ(role.vt, VT_I4);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_PROGRESSBAR);
    EXPECT_EQ(Answer(object, &IAccessible::get_accName), L"File progress");
    EXPECT_EQ(Answer(object, &IAccessible::get_accValue), L"25%");
    EXPECT_EQ(Answer(object, &IAccessible::get_accDescription), L"Data\\a.bin (300/1200)");
    // The value follows the bar.
    SendMessageW(bar, PBM_SETPOS, 1200, 0);
    EXPECT_EQ(Answer(object, &IAccessible::get_accValue), L"100%");
    object->Release();
    DestroyWindow(bar);
    CoUninitialize();
}

}  // namespace
