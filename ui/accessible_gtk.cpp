#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <string>

#include "ui/accessible.h"

namespace vl {

namespace {

// The accessible of a text progress bar: what GTK gives any widget, plus
// the progress bar's role, value and text. It keeps its own copy of the
// bar's state, so it never reaches back into the wx control.
struct BarAccessible {
    GtkWidgetAccessible parent;
    double low;
    double high;
    double pos;
    gchar* text;  // UTF-8, owned
};

struct BarAccessibleClass {
    GtkWidgetAccessibleClass parent;
};

GObjectClass* g_barParentClass = nullptr;

BarAccessible* Bar(gpointer object) { return static_cast<BarAccessible*>(object); }

void BarFinalize(GObject* object) {
    g_free(Bar(object)->text);
    g_barParentClass->finalize(object);
}

void BarInitialize(AtkObject* object, gpointer data) {
    ATK_OBJECT_CLASS(g_barParentClass)->initialize(object, data);
    object->role = ATK_ROLE_PROGRESS_BAR;
}

void BarClassInit(gpointer klass, gpointer) {
    g_barParentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = BarFinalize;
    ATK_OBJECT_CLASS(klass)->initialize = BarInitialize;
}

void BarInstanceInit(GTypeInstance* instance, gpointer) {
    BarAccessible* bar = Bar(instance);
    bar->low = 0;
    bar->high = 100;
    bar->pos = 0;
    bar->text = g_strdup("");
}

void SetDouble(GValue* value, double number) {
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, number);
}

void ValueCurrent(AtkValue* v, GValue* value) { SetDouble(value, Bar(v)->pos); }
void ValueMinimum(AtkValue* v, GValue* value) { SetDouble(value, Bar(v)->low); }
void ValueMaximum(AtkValue* v, GValue* value) { SetDouble(value, Bar(v)->high); }

void ValueAndText(AtkValue* v, gdouble* value, gchar** text) {
    if (value != nullptr) *value = Bar(v)->pos;
    if (text != nullptr) *text = g_strdup(Bar(v)->text);
}

AtkRange* ValueRange(AtkValue* v) { return atk_range_new(Bar(v)->low, Bar(v)->high, nullptr); }

void ValueInit(gpointer iface, gpointer) {
    auto* value = static_cast<AtkValueIface*>(iface);
    value->get_current_value = ValueCurrent;
    value->get_minimum_value = ValueMinimum;
    value->get_maximum_value = ValueMaximum;
    value->get_value_and_text = ValueAndText;
    value->get_range = ValueRange;
}

// Offsets count characters, as ATK wants; -1 as the end means the end.
gchar* TextGet(AtkText* t, gint start, gint end) {
    const gchar* text = Bar(t)->text;
    const glong length = g_utf8_strlen(text, -1);
    if (end < 0 || end > length) end = static_cast<gint>(length);
    if (start < 0) start = 0;
    if (start >= end) return g_strdup("");
    return g_utf8_substring(text, start, end);
}

gint TextCount(AtkText* t) { return static_cast<gint>(g_utf8_strlen(Bar(t)->text, -1)); }

gunichar TextCharacter(AtkText* t, gint offset) {
    const gchar* text = Bar(t)->text;
    if (offset < 0 || offset >= TextCount(t)) return 0;
    return g_utf8_get_char(g_utf8_offset_to_pointer(text, offset));
}

gint TextCaret(AtkText*) { return -1; }  // nothing to edit, no caret

void TextInit(gpointer iface, gpointer) {
    auto* text = static_cast<AtkTextIface*>(iface);
    text->get_text = TextGet;
    text->get_character_count = TextCount;
    text->get_character_at_offset = TextCharacter;
    text->get_caret_offset = TextCaret;
}

GType BarAccessibleType() {
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(BarAccessibleClass);
        info.class_init = BarClassInit;
        info.instance_size = sizeof(BarAccessible);
        info.instance_init = BarInstanceInit;
        const GType registered = g_type_register_static(
            GTK_TYPE_WIDGET_ACCESSIBLE, "VlTextProgressAccessible", &info, GTypeFlags{});
        const GInterfaceInfo value{ValueInit, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_VALUE, &value);
        const GInterfaceInfo text{TextInit, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_TEXT, &text);
        return registered;
    }();
    return type;
}

GQuark BarQuark() {
    static const GQuark quark = g_quark_from_static_string("vl-text-progress-accessible");
    return quark;
}

// The widget class's own way to make an accessible, before ours.
using AccessibleMaker = AtkObject* (*)(GtkWidget*);
AccessibleMaker g_toolkitAccessible = nullptr;

// A wx control is a plain drawing widget whose class offers only a panel's
// accessible, and GTK asks the class for it. So the bar's class asks here
// first, and the bars answer with their own.
AtkObject* OwnOrToolkitAccessible(GtkWidget* widget) {
    if (auto* own = static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(widget), BarQuark()))) {
        return own;
    }
    return g_toolkitAccessible(widget);
}

BarAccessible* BarOf(wxWindow* window) {
    GtkWidget* widget = window->GetHandle();
    if (widget == nullptr) return nullptr;
    return static_cast<BarAccessible*>(g_object_get_qdata(G_OBJECT(widget), BarQuark()));
}

// GTK unsets the widget of the accessibles it makes itself as the widget
// goes; a screen reader still holding ours must not reach a freed widget.
void OnBarDestroyed(GtkWidget*, gpointer accessible) {
    gtk_accessible_set_widget(GTK_ACCESSIBLE(accessible), nullptr);
}

std::string Utf8(const wxString& text) { return std::string(text.utf8_str().data()); }

}  // namespace

void ExposeAsProgressBar(wxWindow* bar, const wxString& name) {
    GtkWidget* widget = bar->GetHandle();
    if (widget == nullptr) return;
    if (BarOf(bar) == nullptr) {
        GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget);
        if (klass->get_accessible != OwnOrToolkitAccessible) {
            // Every class that does not make its own inherits GTK's one maker.
            g_toolkitAccessible = klass->get_accessible;
            klass->get_accessible = OwnOrToolkitAccessible;
        }
        AtkObject* accessible =
            ATK_OBJECT(g_object_new(BarAccessibleType(), "widget", widget, nullptr));
        atk_object_initialize(accessible, widget);
        g_object_set_qdata_full(G_OBJECT(widget), BarQuark(), accessible, g_object_unref);
        g_signal_connect(widget, "destroy", G_CALLBACK(OnBarDestroyed), accessible);
    }
    atk_object_set_name(gtk_widget_get_accessible(widget), Utf8(name).c_str());
}

void ShowProgressValue(wxWindow* window, int low, int high, int pos, const wxString& text) {
    BarAccessible* bar = BarOf(window);
    if (bar == nullptr) return;
    const std::string utf8 = Utf8(text);
    const bool textChanged = utf8 != bar->text;
    const bool valueChanged = bar->low != low || bar->high != high || bar->pos != pos;
    bar->low = low;
    bar->high = high;
    bar->pos = pos;
    if (textChanged) {
        g_free(bar->text);
        bar->text = g_strdup(utf8.c_str());
        g_signal_emit_by_name(bar, "visible-data-changed");
    }
    if (valueChanged) g_object_notify(G_OBJECT(bar), "accessible-value");
}

void LabelField(wxWindow* label, wxWindow* field) {
    GtkWidget* labelWidget = label->GetHandle();
    GtkWidget* fieldWidget = field->GetHandle();
    if (labelWidget == nullptr || fieldWidget == nullptr) return;
    // The label names the field for the desktop; it gives no key of its own
    // (a text without "&" has no mnemonic), so the keyboard stays as it is.
    if (GTK_IS_LABEL(labelWidget)) {
        gtk_label_set_mnemonic_widget(GTK_LABEL(labelWidget), fieldWidget);
    }
    wxString name = label->GetLabel();
    name.Replace("&", "");
    if (name.EndsWith(":")) name.RemoveLast();
    atk_object_set_name(gtk_widget_get_accessible(fieldWidget), Utf8(name).c_str());
}

}  // namespace vl
