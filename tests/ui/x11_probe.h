// Looking at another process's window from outside, as a desktop would:
// through the X server of the test display.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;  // Display, without the X11 headers' macros

namespace vltest {

class X11Probe {
  public:
    X11Probe();  // connects to $DISPLAY
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool connected() const { return display_ != nullptr; }

    bool Viewable(std::uint32_t window);
    bool Unmapped(std::uint32_t window);
    // Whether the window holds the keyboard focus of the display.
    bool HasInputFocus(std::uint32_t window);
    std::string Title(std::uint32_t window);
    // The sizes of the icons in _NET_WM_ICON.
    std::vector<std::pair<long, long>> IconSizes(std::uint32_t window);

    // Withdraws the window as a window manager does when it minimises it.
    void Unmap(std::uint32_t window);
    // A window of this process over the top-left part of the screen.
    std::uint32_t CreateCover();
    // Whether `upper` lies above `lower` in the stacking order.
    bool IsAbove(std::uint32_t upper, std::uint32_t lower);
    // The close box of a window manager: WM_DELETE_WINDOW.
    void RequestClose(std::uint32_t window);

  private:
    ::_XDisplay* display_;
};

}  // namespace vltest
