// The dialog of "vemo-hough-ellipse-paths": the two thresholds as in the
// first procedure's dialog, then the verification and the thread count.

#include <libintl.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "plugin/dialog_parts.h"
#include "plugin/paths.h"

namespace hough_plugin {

namespace {

constexpr char role[] = "vemo-hough-ellipse-paths";
constexpr char help_id[] = "tessaly";  // the help page covers both procedures
// A detection seldom gains from more threads than this many cores.
constexpr spin_range threads_range{1.0, 256.0, 1.0, 4.0, 0.0, 1.0, 0};
constexpr int col_spacing = 20, row_spacing = 6, box_spacing = 6;

GtkWidget* framed_table(GtkWidget* vbox, const char* title, guint rows) {
    GtkWidget* frame = gimp_frame_new(title);
    gtk_box_pack_start(GTK_BOX(vbox), frame, FALSE, FALSE, 0);
    gtk_widget_show(frame);
    GtkWidget* table = gtk_table_new(rows, 2, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), col_spacing);
    gtk_table_set_row_spacings(GTK_TABLE(table), row_spacing);
    gtk_container_add(GTK_CONTAINER(frame), table);
    gtk_widget_show(table);
    return table;
}

}  // namespace

bool paths_dialog(paths_vals& vals) {
    gimp_ui_init(role, TRUE);

    GtkWidget* dlg = gimp_dialog_new(gettext("Ellipses as Paths"), role, nullptr,
                                     static_cast<GtkDialogFlags>(0), gimp_standard_help_func, help_id,
                                     GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                     GTK_STOCK_OK, GTK_RESPONSE_OK,
                                     nullptr);

    GtkWidget* vbox = gtk_vbox_new(FALSE, box_spacing);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), 12);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), vbox);
    gtk_widget_show(vbox);

    // 1. the thresholds, named as in the first procedure's dialog
    GtkWidget* seuils = framed_table(vbox, gettext("Seuils"), 2);
    attach_label(seuils, "_Sobel:", 0);
    GtkObject* seuilSobel_adj = attach_spin(seuils, vals.seuils.seuilSobel, seuilSobel_range, 0);
    attach_label(seuils, "_Bruit:", 1);
    GtkObject* seuilBruit_adj = attach_spin(seuils, vals.seuils.seuilBruit, seuilBruit_range, 1);
    g_signal_connect(seuilSobel_adj, "value_changed", G_CALLBACK(gimp_int_adjustment_update), &vals.seuils.seuilSobel);
    g_signal_connect(seuilBruit_adj, "value_changed", G_CALLBACK(gimp_int_adjustment_update), &vals.seuils.seuilBruit);

    // 2. how the detection runs
    GtkWidget* detection = framed_table(vbox, gettext("Detection"), 2);
    GtkWidget* verify = gtk_check_button_new_with_mnemonic(gettext("_Verify each ellipse"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(verify), vals.verify != 0);
    gtk_table_attach_defaults(GTK_TABLE(detection), verify, 0, 2, 0, 1);
    gtk_widget_show(verify);
    g_signal_connect(verify, "toggled", G_CALLBACK(gimp_toggle_button_update), &vals.verify);
    attach_label(detection, gettext("_Threads:"), 1);
    GtkObject* threads = attach_spin(detection, vals.threads, threads_range, 1);
    g_signal_connect(threads, "value_changed", G_CALLBACK(gimp_int_adjustment_update), &vals.threads);

    gtk_widget_show(dlg);
    const gint response = gimp_dialog_run(GIMP_DIALOG(dlg));
    gtk_widget_destroy(dlg);
    return response == GTK_RESPONSE_OK;
}

}  // namespace hough_plugin
