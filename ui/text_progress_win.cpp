/*
 * Implements the window class of a progress bar with text in plain Win32. Each window owns a
 * BarState on the heap, reached through GWLP_USERDATA from WM_NCCREATE until WM_NCDESTROY frees
 * it; the displayed text is not in it but stays the window's own text. Messages that change the
 * look store the value and invalidate the window, and a later WM_PAINT goes through OnPaint to
 * Paint, which reads both. The class has to be registered before such a window is created.
 */
#include "ui/text_progress_win.h"

#include "ui/text_progress_accessible_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace vl {

namespace {

constexpr int kTextMargin = 2;  // pixels kept free at both ends of the text

struct BarState {
    int low = 0;
    int high = 100;
    int pos = 0;
    // Borrowed from the sender of WM_SETFONT: it is not deleted here and must outlive its use by
    // the bar. Null selects the stock GUI font.
    HFONT font = nullptr;
    std::wstring name;
};

// Null before WM_NCCREATE has stored the pointer and again after WM_NCDESTROY.
BarState* State(HWND window) {
    return reinterpret_cast<BarState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

int FilledWidth(const BarState& s, int width) {
    // Widened to 64 bits before subtracting and multiplying, so extreme ranges do not overflow.
    // From 0 to 200, position 50 in a width of 300 fills 75 pixels.
    const std::int64_t range = static_cast<std::int64_t>(s.high) - s.low;
    if (range <= 0 || width <= 0) return 0;
    return static_cast<int>((static_cast<std::int64_t>(s.pos) - s.low) * width / range);
}

void Fill(HDC dc, const RECT& r, int colour) { FillRect(dc, &r, GetSysColorBrush(colour)); }

void DrawTextClipped(HDC dc, const std::wstring& text, RECT textRect, const RECT& clip,
                     int colour) {
    if (clip.right <= clip.left) return;
    // RestoreDC undoes the clip as well as the colour; without it the next call's clip would be
    // intersected with this one and come out empty.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, GetSysColor(colour));
    // The full text rectangle is passed, not the clip, so that centring and ellipsis come out the
    // same in both passes.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    RestoreDC(dc, saved);
}

void Paint(HWND window, HDC dc, const RECT& all) {
    const BarState& s = *State(window);
    Fill(dc, all, COLOR_WINDOW);
    const int filled = FilledWidth(s, all.right - all.left);
    const RECT bar{all.left, all.top, all.left + filled, all.bottom};
    const RECT rest{all.left + filled, all.top, all.right, all.bottom};
    if (filled > 0) Fill(dc, bar, COLOR_HIGHLIGHT);

    // One extra character, since GetWindowTextW counts the terminator in the size it is given but
    // not in its result: a text of 4 needs a buffer of 5 and is then cut back to 4.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    if (text.empty()) return;
    const HGDIOBJ oldFont = SelectObject(
        dc, s.font != nullptr ? static_cast<HGDIOBJ>(s.font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    RECT textRect = all;
    InflateRect(&textRect, -kTextMargin, 0);
    // The same text twice, each time clipped to one part of the bar.
    DrawTextClipped(dc, text, textRect, bar, COLOR_HIGHLIGHTTEXT);
    DrawTextClipped(dc, text, textRect, rest, COLOR_WINDOWTEXT);
    SelectObject(dc, oldFont);
}

// Drawn off screen first, so that a fast series of positions does not flicker.
void OnPaint(HWND window) {
    PAINTSTRUCT ps;
    // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HDC memory = CreateCompatibleDC(dc);
    // Made compatible with the window's context, because a new memory context holds a monochrome
    // bitmap and would yield one without colours.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    if (memory != nullptr && bitmap != nullptr) {
        const HGDIOBJ old = SelectObject(memory, bitmap);
        Paint(window, memory, client);
        BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
        // The bitmap has to be out of the context before DeleteObject can free it.
        SelectObject(memory, old);
    } else {
        Paint(window, dc, client);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    EndPaint(window, &ps);
}

void Clamp(BarState& s) { s.pos = std::clamp(s.pos, s.low, std::max(s.low, s.high)); }

LRESULT SetRange(HWND window, BarState& s, int low, int high) {
    // The old bounds are packed into 16 bits each, so 0 and 100 give 0x00640000, while a bound of
    // 70000 comes back as 4464. PBM_GETRANGE gives the full values.
    const LRESULT previous = MAKELRESULT(s.low & 0xFFFF, s.high & 0xFFFF);
    s.low = low;
    s.high = high;
    Clamp(s);
    InvalidateRect(window, nullptr, FALSE);
    return previous;
}

LRESULT CALLBACK TextProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    BarState* s = State(window);
    switch (message) {
        case WM_NCCREATE:
            // Goes on to DefWindowProcW, whose answer lets the creation continue and which stores
            // the initial window text.
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new BarState));
            break;
        case WM_NCDESTROY:
            delete s;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        case PBM_SETRANGE32:
            return SetRange(window, *s, static_cast<int>(wParam), static_cast<int>(lParam));
        case PBM_SETRANGE:
            // Here both bounds share lParam, low word first, so they can only be 0 to 65535.
            return SetRange(window, *s, LOWORD(lParam), HIWORD(lParam));
        case PBM_GETRANGE: {
            if (lParam != 0) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{s->low, s->high};
            return wParam != 0 ? s->low : s->high;
        }
        case PBM_SETPOS: {
            const int previous = s->pos;
            s->pos = static_cast<int>(wParam);
            Clamp(*s);
            if (s->pos != previous) InvalidateRect(window, nullptr, FALSE);
            return previous;
        }
        case PBM_GETPOS:
            return s->pos;
        case WM_SETTEXT: {
            // The default procedure stores the text that Paint later reads back, so it runs before
            // the repaint is asked for.
            const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            InvalidateRect(window, nullptr, FALSE);
            return result;
        }
        case WM_SETFONT:
            s->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam) != 0) InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(s->font);
        case WM_ERASEBKGND:
            return 1;  // the paint covers everything
        case WM_PAINT:
            OnPaint(window);
            return 0;
        case WM_GETOBJECT:
            if (const LRESULT answer = AnswerBarAccessibleObject(window, wParam, lParam)) {
                return answer;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void SetTextProgressName(HWND bar, const std::wstring& name) {
    if (BarState* s = State(bar)) s->name = name;
}

std::wstring TextProgressName(HWND bar) {
    // The handle may be of a window already gone, but a live one must be a bar: another class's
    // user data would be taken for a BarState.
    const BarState* s = IsWindow(bar) ? State(bar) : nullptr;
    return s != nullptr ? s->name : std::wstring();
}

bool RegisterTextProgressClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A new size repaints everything, since the filled width and the text's centre both depend on
    // it.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = TextProgressProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = kTextProgressClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace vl
