#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "ui/native_window.h"

namespace vl {

namespace {

int DialogKeyCode(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Escape:
            return WXK_ESCAPE;
        case GDK_KEY_Return:
        case GDK_KEY_ISO_Enter:
            return WXK_RETURN;
        case GDK_KEY_KP_Enter:
            return WXK_NUMPAD_ENTER;
        default:
            return 0;
    }
}

// Sees every event of the top-level window before the toolkit does. The
// toolkit offers keys only to the focused control and its parents and then
// swallows them, so with no focused control they would reach nobody.
gboolean OnWindowEvent(GtkWidget* widget, GdkEvent* any, gpointer data) {
    if (any->type != GDK_KEY_PRESS) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (focus != nullptr && gtk_widget_is_sensitive(focus)) return FALSE;
    auto* window = static_cast<wxTopLevelWindow*>(data);
    const int code = DialogKeyCode(any->key.keyval);
    if (code == 0) return FALSE;
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = code;
    event.SetEventObject(window);
    return window->HandleWindowEvent(event) ? TRUE : FALSE;
}

}  // namespace

std::uint32_t NativeWindowId(wxTopLevelWindow* window) {
    GtkWidget* widget = window->GetHandle();
    if (widget == nullptr) return 0;
    if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
    // X11 resource ids fit in 29 bits, so the slot's 32 bits hold them whole.
    return static_cast<std::uint32_t>(gdk_x11_window_get_xid(gdkWindow));
}

void RouteKeysWithoutFocus(wxTopLevelWindow* window) {
    GtkWidget* widget = window->GetHandle();
    if (widget == nullptr) return;
    g_signal_connect(widget, "event", G_CALLBACK(OnWindowEvent), window);
}

}  // namespace vl
