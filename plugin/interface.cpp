#include "plugin/interface.h"

#include <libintl.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "plugin/dialog_parts.h"

namespace hough_plugin {
namespace {

constexpr char program_name[] = "vemo-hough-ellipse";  // also the window role
constexpr char help_id[] = "tessaly";

constexpr int table_rows = 3, table_cols = 3;  // only the first two of each are used
constexpr int col_spacing = 20, row_spacing = 6, box_spacing = 6;

}  // namespace

// A right-justified mnemonic label in column 0 of `row`.
GtkWidget* attach_label(GtkWidget* table, const char* text, guint row) {
    GtkWidget* label = gtk_label_new_with_mnemonic(text);
    gtk_widget_show(label);
    gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, row, row + 1);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_RIGHT);
    return label;
}

// A spin button over `value` in column 1 of `row`; returns its adjustment.
GtkObject* attach_spin(GtkWidget* table, gint value, const spin_range& r, guint row) {
    GtkObject* adjustment = nullptr;
    GtkWidget* spin = gimp_spin_button_new(&adjustment, static_cast<double>(value), r.lower, r.upper,
                                           r.step, r.page, r.page_size, r.climb_rate, r.digits);
    gtk_table_attach_defaults(GTK_TABLE(table), spin, 1, 2, row, row + 1);
    gtk_widget_show(spin);
    return adjustment;
}

bool dialog(hough::seuils& vals) {
    gimp_ui_init(program_name, TRUE);

    GtkWidget* dlg = gimp_dialog_new(gettext("Detection d'ellipses"), program_name, nullptr,
                                     static_cast<GtkDialogFlags>(0), gimp_standard_help_func,
                                     help_id,
                                     GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                     GTK_STOCK_OK, GTK_RESPONSE_OK,
                                     nullptr);

    GtkWidget* vbox = gtk_vbox_new(FALSE, box_spacing);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), vbox);
    gtk_widget_show(vbox);

    GtkWidget* frame = gimp_frame_new(gettext("Seuils"));
    gtk_box_pack_start(GTK_BOX(vbox), frame, FALSE, FALSE, 0);
    gtk_widget_show(frame);

    GtkWidget* table = gtk_table_new(table_rows, table_cols, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), col_spacing);
    gtk_table_set_row_spacings(GTK_TABLE(table), row_spacing);
    gtk_container_add(GTK_CONTAINER(frame), table);
    gtk_widget_show(table);

    // The labels' own texts are the message ids: a C-locale run shows them
    // as they are, a translated one in the user's language.
    attach_label(table, gettext("_Sobel:"), 0);
    GtkObject* seuilSobel_adj = attach_spin(table, vals.seuilSobel, seuilSobel_range, 0);
    attach_label(table, gettext("_Bruit:"), 1);
    GtkObject* seuilBruit_adj = attach_spin(table, vals.seuilBruit, seuilBruit_range, 1);

    // Each change goes straight into the record, as an integer.
    g_signal_connect(seuilSobel_adj, "value_changed", G_CALLBACK(gimp_int_adjustment_update),
                     &vals.seuilSobel);
    g_signal_connect(seuilBruit_adj, "value_changed", G_CALLBACK(gimp_int_adjustment_update),
                     &vals.seuilBruit);

    gtk_widget_show(dlg);
    const gint response = gimp_dialog_run(GIMP_DIALOG(dlg));
    gtk_widget_destroy(dlg);
    return response == GTK_RESPONSE_OK;
}

}  // namespace hough_plugin
