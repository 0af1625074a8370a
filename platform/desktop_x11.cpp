#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/desktop.h"

namespace platform {

namespace {

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

bool HasWindowManager(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                      XA_WINDOW, &type, &format, &count, &after, &data);
    const bool found = rc == Success && data != nullptr && count == 1;
    if (data != nullptr) XFree(data);
    return found;
}

}  // namespace

bool DisplayAvailable() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

bool BringWindowToFront(std::uint32_t windowId) {
    if (windowId == 0) return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    // The window may be gone by now; that must not end this process.
    XErrorHandler previous = XSetErrorHandler(IgnoreXErrors);
    const Window window = windowId;
    XWindowAttributes attributes{};
    bool ok = XGetWindowAttributes(display, window, &attributes) != 0;
    if (ok) {
        if (HasWindowManager(display)) {
            // A minimised window is unmapped by the manager; mapping asks it to restore.
            XMapWindow(display, window);
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;  // from a pager-like tool: honoured at once
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, DefaultRootWindow(display), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            XMapRaised(display, window);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        XSync(display, False);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return ok;
}

}  // namespace platform
