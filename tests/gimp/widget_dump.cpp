// A GTK+ 2 module of the tests (loaded through GTK_MODULES into the plug-in
// process): once a dialog is on screen, it appends a description of the
// dialog's widget tree to the file named by HOUGH_WIDGET_DUMP, so that the
// test sees exactly what the user sees; every dialog of the process once. It
// changes nothing in the dialog.
//
// With HOUGH_WIDGET_KEYS set, it also appends every key press the process
// receives (modifiers alone aside) to that file, "<pid> <key> <modifiers>",
// before any widget sees it, and counts the turns of the process's main loop
// (every 100 ms) in "<file>.<pid>.ticks". A test that typed a key, saw the
// loop go on for a while and no line for the key knows that it never arrived
// and types it again; a slow process only makes it wait.

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// One line per widget: a text's line breaks are written as \n.
std::string quoted(const char* s) {
    std::string q = "\"";
    for (const char* p = s ? s : ""; *p; ++p) q += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    return q + "\"";
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

const char* justify_name(GtkJustification j) {
    switch (j) {
    case GTK_JUSTIFY_LEFT: return "left";
    case GTK_JUSTIFY_RIGHT: return "right";
    case GTK_JUSTIFY_CENTER: return "center";
    default: return "fill";
    }
}

// The properties a reader of the dialog cares about, per kind of widget.
std::string describe(GtkWidget* w, GtkWidget* focus) {
    std::string d = G_OBJECT_TYPE_NAME(w);
    if (GTK_IS_WINDOW(w))
        d += " title=" + quoted(gtk_window_get_title(GTK_WINDOW(w))) +
             " role=" + quoted(gtk_window_get_role(GTK_WINDOW(w)));
    if (GTK_IS_DIALOG(w)) {
        const char* help = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "gimp-help-id"));
        d += " help-id=" + quoted(help);
    }
    if (GTK_IS_BOX(w) && !GTK_IS_BUTTON_BOX(w))
        d += " spacing=" + std::to_string(gtk_box_get_spacing(GTK_BOX(w))) +
             " homogeneous=" + std::to_string(gtk_box_get_homogeneous(GTK_BOX(w)));
    if (GTK_IS_FRAME(w)) d += " label=" + quoted(gtk_frame_get_label(GTK_FRAME(w)));
    if (GTK_IS_TABLE(w)) {
        guint rows = 0, cols = 0;
        g_object_get(w, "n-rows", &rows, "n-columns", &cols, nullptr);
        d += " size=" + std::to_string(rows) + "x" + std::to_string(cols) +
             " col-spacing=" + std::to_string(gtk_table_get_default_col_spacing(GTK_TABLE(w))) +
             " row-spacing=" + std::to_string(gtk_table_get_default_row_spacing(GTK_TABLE(w))) +
             " homogeneous=" + std::to_string(gtk_table_get_homogeneous(GTK_TABLE(w)));
    }
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (parent && GTK_IS_TABLE(parent)) {
        guint l = 0, r = 0, t = 0, b = 0, xo = 0, yo = 0, xp = 0, yp = 0;
        gtk_container_child_get(GTK_CONTAINER(parent), w, "left-attach", &l, "right-attach", &r,
                                "top-attach", &t, "bottom-attach", &b, "x-options", &xo,
                                "y-options", &yo, "x-padding", &xp, "y-padding", &yp, nullptr);
        d += " cell=" + std::to_string(l) + "-" + std::to_string(r) + "," + std::to_string(t) + "-" +
             std::to_string(b) + " options=" + std::to_string(xo) + "," + std::to_string(yo) +
             " padding=" + std::to_string(xp) + "," + std::to_string(yp);
    }
    if (parent && GTK_IS_BOX(parent)) {
        gboolean expand = FALSE, fill = FALSE;
        guint padding = 0;
        gtk_container_child_get(GTK_CONTAINER(parent), w, "expand", &expand, "fill", &fill,
                                "padding", &padding, nullptr);
        d += " packing=" + std::to_string(expand) + "," + std::to_string(fill) + "," +
             std::to_string(padding);
    }
    if (GTK_IS_LABEL(w) && !(parent && GTK_IS_BUTTON(gtk_widget_get_parent(parent))))
        d += " text=" + quoted(gtk_label_get_label(GTK_LABEL(w))) +
             " mnemonic=" + std::to_string(gtk_label_get_use_underline(GTK_LABEL(w))) +
             " justify=" + justify_name(gtk_label_get_justify(GTK_LABEL(w)));
    if (GTK_IS_BUTTON(w)) {
        GtkDialog* dialog = GTK_DIALOG(gtk_widget_get_toplevel(w));
        d += " label=" + quoted(gtk_button_get_label(GTK_BUTTON(w))) +
             " response=" + std::to_string(gtk_dialog_get_response_for_widget(dialog, w));
        if (GTK_IS_TOGGLE_BUTTON(w))
            d += " active=" + std::to_string(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? 1 : 0);
    }
    if (GTK_IS_SPIN_BUTTON(w)) {
        GtkSpinButton* s = GTK_SPIN_BUTTON(w);
        GtkAdjustment* a = gtk_spin_button_get_adjustment(s);
        d += " value=" + number(gtk_adjustment_get_value(a)) +
             " range=" + number(gtk_adjustment_get_lower(a)) + ".." + number(gtk_adjustment_get_upper(a)) +
             " step=" + number(gtk_adjustment_get_step_increment(a)) +
             " page=" + number(gtk_adjustment_get_page_increment(a)) +
             " page-size=" + number(gtk_adjustment_get_page_size(a)) +
             " climb-rate=" + number(s->climb_rate) +
             " digits=" + std::to_string(gtk_spin_button_get_digits(s));
    }
    if (GTK_IS_LABEL(w) && gtk_label_get_mnemonic_widget(GTK_LABEL(w)))
        d += std::string(" target=") + G_OBJECT_TYPE_NAME(gtk_label_get_mnemonic_widget(GTK_LABEL(w)));
    if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_ICON_NAME) {
        const gchar* icon = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(w), &icon, nullptr);
        d += " icon=" + quoted(icon);
    }
    if (gchar* tip = gtk_widget_get_tooltip_text(w)) {
        d += " tooltip";
        g_free(tip);
    }
    if (!gtk_widget_is_sensitive(w)) d += " insensitive";
    if (w == focus) d += " focus";
    return d;
}

void dump(GtkWidget* w, GtkWidget* focus, int depth, std::FILE* out) {
    std::fprintf(out, "%*s%s\n", 2 * depth, "", describe(w, focus).c_str());
    // Buttons show their own label; their inner boxes say nothing more.
    if (!GTK_IS_CONTAINER(w) || GTK_IS_BUTTON(w)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c; c = c->next) dump(GTK_WIDGET(c->data), focus, depth + 1, out);
    g_list_free(children);
}

constexpr char dumped_key[] = "hough-widget-dump-done";

gboolean look_for_dialog(gpointer) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* t = toplevels; t; t = t->next)
        if (GTK_IS_DIALOG(t->data) && GTK_WIDGET_MAPPED(GTK_WIDGET(t->data)) &&
            !g_object_get_data(G_OBJECT(t->data), dumped_key))
            dialog = GTK_WIDGET(t->data);
    g_list_free(toplevels);
    if (!dialog) return TRUE;  // look again later
    g_object_set_data(G_OBJECT(dialog), dumped_key, GINT_TO_POINTER(1));

    const char* path = g_getenv("HOUGH_WIDGET_DUMP");
    if (std::FILE* out = path ? std::fopen(path, "a") : nullptr) {
        std::fprintf(out, "== dialog %ld\n", static_cast<long>(getpid()));
        dump(dialog, gtk_window_get_focus(GTK_WINDOW(dialog)), 0, out);
        std::fclose(out);
    }
    return TRUE;  // the process may show another dialog later
}

const char* key_log() { return g_getenv("HOUGH_WIDGET_KEYS"); }

gint log_key(GtkWidget*, GdkEventKey* event, gpointer) {
    if (event->type != GDK_KEY_PRESS || event->is_modifier) return FALSE;
    if (std::FILE* out = std::fopen(key_log(), "a")) {
        const guint modifiers = event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);
        const gchar* name = gdk_keyval_name(event->keyval);
        std::fprintf(out, "%ld %s %u\n", static_cast<long>(getpid()), name ? name : "?", modifiers);
        std::fclose(out);
    }
    return FALSE;  // the key goes on to the widgets
}

gboolean count_tick(gpointer) {
    static unsigned long ticks = 0;
    static const std::string path = std::string(key_log()) + "." + std::to_string(getpid()) + ".ticks";
    // Written whole or not at all: a reader never sees half a number.
    const std::string text = std::to_string(++ticks) + "\n";
    g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    g_timeout_add(100, look_for_dialog, nullptr);
    if (key_log()) {
        gtk_key_snooper_install(log_key, nullptr);
        g_timeout_add(100, count_tick, nullptr);
    }
}
