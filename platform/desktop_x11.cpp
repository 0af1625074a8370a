/*
 * Loads the X11 client library at run time, holds a display connection on request and brings
 * windows to the front. Xlib functions are called through the table that X11() fills once;
 * OpenDisplay gives null when that table is incomplete, so code holding a display may use its
 * pointers unchecked. BringWindowToFront opens and closes a connection of its own, apart from the
 * held one.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/desktop.h"
#include "platform/shared_library.h"

namespace platform {

namespace {

// The X11 client library, loaded the first time a desktop is asked for, so
// that runs without a window never map it.
struct X11Library {
    // decltype takes only the types from the Xlib headers, so these fields do not make the program
    // link to the library.
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    decltype(&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&XMapWindow) mapWindow = nullptr;
    decltype(&XMapRaised) mapRaised = nullptr;
    decltype(&XSendEvent) sendEvent = nullptr;
    decltype(&XSetInputFocus) setInputFocus = nullptr;
    decltype(&XSync) sync = nullptr;
    // True only when every pointer above was found.
    bool loaded = false;
};

// F is deduced from the field passed in, which gives the untyped symbol its proper function type.
template <typename F>
bool Bind(SharedLibrary* library, const char* name, F* function) {
    *function = reinterpret_cast<F>(FindSharedSymbol(library, name));
    return *function != nullptr;
}

const X11Library& X11() {
    // A static local is filled once, even when several threads arrive together. A failed load is
    // kept as well and not tried again.
    static const X11Library x = [] {
        X11Library l;
        SharedLibrary* so = LoadSharedLibrary("libX11.so.6", nullptr);
        if (so == nullptr) return l;
        // The chain stops at the first missing function and leaves the later pointers null.
        l.loaded = Bind(so, "XOpenDisplay", &l.openDisplay) &&
                   Bind(so, "XCloseDisplay", &l.closeDisplay) &&
                   Bind(so, "XInternAtom", &l.internAtom) &&
                   Bind(so, "XGetWindowProperty", &l.getWindowProperty) &&
                   Bind(so, "XFree", &l.free) && Bind(so, "XSetErrorHandler", &l.setErrorHandler) &&
                   Bind(so, "XGetWindowAttributes", &l.getWindowAttributes) &&
                   Bind(so, "XMapWindow", &l.mapWindow) && Bind(so, "XMapRaised", &l.mapRaised) &&
                   Bind(so, "XSendEvent", &l.sendEvent) &&
                   Bind(so, "XSetInputFocus", &l.setInputFocus) && Bind(so, "XSync", &l.sync);
        return l;
    }();
    return x;
}

// The null name makes Xlib take the display from $DISPLAY.
Display* OpenDisplay() {
    const X11Library& x = X11();
    return x.loaded ? x.openDisplay(nullptr) : nullptr;
}

// Xlib's default handler prints the error and exits the process.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

bool HasWindowManager(Display* display) {
    const X11Library& x = X11();
    // True asks for an existing atom only: when no client has ever made it, no window manager can
    // have set the property.
    const Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = x.getWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                       XA_WINDOW, &type, &format, &count, &after, &data);
    // An absent property also returns Success, but with a count of 0, so the count has to be
    // checked.
    const bool found = rc == Success && data != nullptr && count == 1;
    if (data != nullptr) x.free(data);
    return found;
}

void AskToActivate(Display* display, Window window) {
    const X11Library& x = X11();
    // A minimised window is unmapped by the manager; mapping asks it to restore.
    x.mapWindow(display, window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.internAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager-like tool: honoured at once
    event.xclient.data.l[1] = CurrentTime;
    // The message goes to the root window with these masks because the window manager listens
    // there for such requests.
    x.sendEvent(display, DefaultRootWindow(display), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

namespace {
Display* g_heldDisplay = nullptr;
}  // namespace

bool HoldDisplay() {
    // Repeated calls keep the first connection, so a single ReleaseDisplay closes it.
    if (g_heldDisplay == nullptr) g_heldDisplay = OpenDisplay();
    return g_heldDisplay != nullptr;
}

void ReleaseDisplay() {
    if (g_heldDisplay != nullptr) X11().closeDisplay(g_heldDisplay);
    g_heldDisplay = nullptr;
}

bool BringWindowToFront(std::uint32_t windowId) {
    if (windowId == 0) return false;
    Display* display = OpenDisplay();
    if (display == nullptr) return false;
    const X11Library& x = X11();
    // The window may be gone by now; that must not end this process.
    XErrorHandler previous = x.setErrorHandler(IgnoreXErrors);
    const Window window = windowId;
    XWindowAttributes attributes{};
    // Fails for a window that no longer exists; nothing more is then sent, and the result is
    // false.
    const bool ok = x.getWindowAttributes(display, window, &attributes) != 0;
    if (ok) {
        if (HasWindowManager(display)) {
            AskToActivate(display, window);
        } else {
            // Without a window manager nobody would act on a message, so the window is mapped,
            // raised and given the focus directly.
            x.mapRaised(display, window);
            x.setInputFocus(display, window, RevertToParent, CurrentTime);
        }
        // Requests are queued and their errors come back later. Waiting here for the server lets
        // those errors arrive while IgnoreXErrors is still set.
        x.sync(display, False);
    }
    // The handler belongs to the whole process, not to this connection, so the previous one is put
    // back.
    x.setErrorHandler(previous);
    x.closeDisplay(display);
    return ok;
}

}  // namespace platform
