/*
 * Asks the X server about windows by their ids, over a connection of its own, and sends them the
 * requests a window manager would. A query about a window that has gone yields false or an empty
 * result instead of ending the test program. Calls that change something finish with XSync, so the
 * server has processed them on return. The connection can fail to open, so connected() has to be
 * checked before anything else is called.
 */
#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vltest {

namespace {

// Xlib's default handler exits the process on an error. This one replaces it for the whole
// process, not just for this connection.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::vector<unsigned char> Property(Display* d, Window w, const char* name, Atom type, int* format,
                                    unsigned long* count) {
    Atom actual = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    *count = 0;
    std::vector<unsigned char> bytes;
    // The length counts 32-bit units, so 1 << 20 reads up to 4 MiB.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, type, &actual,
                           format, count, &after, &data) == Success &&
        data != nullptr) {
        // Xlib hands over format 32 items as longs, whatever their size. Where a long has 8 bytes,
        // 3 items make 24 bytes, not 12.
        const unsigned long unit =
            *format == 32 ? sizeof(long) : static_cast<unsigned long>(*format / 8);
        bytes.assign(data, data + *count * unit);
    }
    if (data != nullptr) XFree(data);
    return bytes;
}

int MapState(Display* d, Window w) {
    XWindowAttributes attributes{};
    // -1 matches no map state, so a vanished window is neither Viewable nor Unmapped.
    if (XGetWindowAttributes(d, w, &attributes) == 0) return -1;
    return attributes.map_state;
}

}  // namespace

X11Probe::X11Probe() : display_(XOpenDisplay(nullptr)) {
    // A window may vanish while it is looked at.
    XSetErrorHandler(&IgnoreErrors);
}

X11Probe::~X11Probe() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

bool X11Probe::Viewable(std::uint32_t window) { return MapState(display_, window) == IsViewable; }

bool X11Probe::Unmapped(std::uint32_t window) { return MapState(display_, window) == IsUnmapped; }

bool X11Probe::HasInputFocus(std::uint32_t window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window;
}

std::string X11Probe::Title(std::uint32_t window) {
    int format = 0;
    unsigned long count = 0;
    const std::vector<unsigned char> name =
        Property(display_, window, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False),
                 &format, &count);
    return std::string(name.begin(), name.end());
}

std::vector<std::pair<long, long>> X11Probe::IconSizes(std::uint32_t window) {
    int format = 0;
    unsigned long count = 0;
    const std::vector<unsigned char> bytes =
        Property(display_, window, "_NET_WM_ICON", XA_CARDINAL, &format, &count);
    const auto* values = reinterpret_cast<const long*>(bytes.data());
    std::vector<std::pair<long, long>> sizes;
    // Each icon is a width, a height and then width times height pixels. A 16x16 icon followed by
    // a 32x32 one moves i from 0 to 258 to 1284, where the data ends.
    for (unsigned long i = 0; i + 2 <= count;) {
        const long w = values[i], h = values[i + 1];
        sizes.emplace_back(w, h);
        i += 2 + static_cast<unsigned long>(w * h);
    }
    return sizes;
}

void X11Probe::Unmap(std::uint32_t window) {
    XUnmapWindow(display_, window);
    XSync(display_, False);
}

std::uint32_t X11Probe::CreateCover() {
    const Window root = DefaultRootWindow(display_);
    const Window cover = XCreateSimpleWindow(display_, root, 0, 0, 900, 600, 0, 0, 0);
    XSetWindowAttributes attributes{};
    // Must be set before mapping, or a window manager could take over the window and place it
    // itself.
    attributes.override_redirect = True;
    XChangeWindowAttributes(display_, cover, CWOverrideRedirect, &attributes);
    XMapRaised(display_, cover);
    XSync(display_, False);
    return static_cast<std::uint32_t>(cover);
}

bool X11Probe::IsAbove(std::uint32_t upper, std::uint32_t lower) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists only direct children of the root; a window nested inside another is not found, and the
    // answer is then false.
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return false;
    }
    // Bottom to top.
    long upperAt = -1, lowerAt = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == upper) upperAt = i;
        if (children[i] == lower) lowerAt = i;
    }
    if (children != nullptr) XFree(children);
    // The later index is the higher window: for children A, B, C, IsAbove(C, A) compares 2 with 0.
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

void X11Probe::RequestClose(std::uint32_t window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, which decides
    // itself whether to close.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

}  // namespace vltest
