// The dialog of the paths procedures, and the message that ends their
// interactive runs. Both stay over the image window that started the run,
// as GIMP's own filter dialogs do.

#include <libintl.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "plugin/dialog_parts.h"
#include "plugin/paths.h"

namespace hough_plugin {

namespace {

// Shared by the options dialog and the result window: both pass it to gimp_ui_init as the program
// name and to gimp_dialog_new as the window role.
constexpr char role[] = "vemo-hough-ellipse-paths";
constexpr char help_id[] = "vemo-hough-ellipse-paths";
// The share of a full turn runs from 0 to 1, and two decimals are enough to show each 0.05 step
// exactly.
constexpr spin_range coverage_range{0.0, 1.0, 0.05, 0.1, 0.0, 0.05, 2};
constexpr int col_spacing = 12, row_spacing = 6, box_spacing = 12, border = 12;

// Packs a titled frame into `vbox` and returns the two-column table inside it: labels go in column
// 0, fields in column 1, and a check box spans both. GTK 2 widgets start hidden, so the helpers
// show each widget as they build it.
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

// A check box over a whole row, bound to `value`.
GtkWidget* attach_check(GtkWidget* table, const char* label, gint32& value, guint row, const char* tip) {
    GtkWidget* check = gtk_check_button_new_with_mnemonic(label);
    // Set before the signal is connected, so the opening state does not fire the callback.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), value != 0);
    gtk_table_attach_defaults(GTK_TABLE(table), check, 0, 2, row, row + 1);
    gtk_widget_show(check);
    // The callback writes TRUE or FALSE through this address as a gint at each toggle, so `value`
    // must outlive the check box. The caller's record does: paths_dialog destroys the widgets
    // before it returns.
    g_signal_connect(check, "toggled", G_CALLBACK(gimp_toggle_button_update), &value);
    gimp_help_set_help_data(check, tip, nullptr);
    return check;
}

// A labelled spin button in `row`; the label's mnemonic moves to the field.
GtkWidget* attach_field(GtkWidget* table, const char* label_text, double value, const spin_range& r, guint row,
                        const char* tip) {
    GtkWidget* label = attach_label(table, label_text, row);
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    GtkObject* adjustment = nullptr;
    // The spin button gets `value` as a starting number and is not tied to the record here. The
    // caller connects the callback, because the thresholds are integers and the coverage is a
    // double. A page size of 0 matters: an adjustment stops at upper minus page size, so anything
    // larger would put the top value out of reach.
    GtkWidget* spin = gimp_spin_button_new(&adjustment, value, r.lower, r.upper, r.step, r.page, r.page_size,
                                           r.climb_rate, r.digits);
    gtk_table_attach_defaults(GTK_TABLE(table), spin, 1, 2, row, row + 1);
    gtk_widget_show(spin);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), spin);
    gimp_help_set_help_data(spin, tip, nullptr);
    // The label greys out with its field.
    g_object_bind_property(spin, "sensitive", label, "sensitive", G_BINDING_SYNC_CREATE);
    return spin;
}

// GIMP's update callbacks take the adjustment, not the spin button, as the object that sends
// "value_changed".
GtkAdjustment* adjustment_of(GtkWidget* spin) { return gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spin)); }

}  // namespace

// The widgets write into `vals` while the dialog is open, not on OK. After a Cancel the record may
// therefore hold edits, and the caller must go by the returned value before using or storing it.
bool paths_dialog(paths_vals& vals) {
    // Starts GTK, so it has to come before the first widget is made.
    gimp_ui_init(role, TRUE);

    GtkWidget* dlg = gimp_dialog_new(gettext("Ellipses as Paths"), role, nullptr,
                                     static_cast<GtkDialogFlags>(0), gimp_standard_help_func, help_id,
                                     GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                     GTK_STOCK_OK, GTK_RESPONSE_OK,
                                     nullptr);
    // Applies where the desktop asks for the alternative order: OK then stands before Cancel. The
    // list of responses ends with -1.
    gtk_dialog_set_alternative_button_order(GTK_DIALOG(dlg), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, -1);
    // Over the image window that started the run: a click on the canvas
    // does not bury it.
    gimp_window_set_transient(GTK_WINDOW(dlg));

    GtkWidget* vbox = gtk_vbox_new(FALSE, box_spacing);
    gtk_container_set_border_width(GTK_CONTAINER(vbox), border);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), vbox);
    gtk_widget_show(vbox);

    // 1. the thresholds, named as in the first procedure's dialog
    GtkWidget* seuils = framed_table(vbox, gettext("Seuils"), 3);
    GtkWidget* automatic = attach_check(
        seuils, gettext("Edge threshold: _automatic"), vals.sobel_auto, 0,
        gettext("Choose the edge threshold from the image itself: the 95th percentile of its gradient, at "
                "least 100; with Verify, also higher on a noisy or textured image and lower on a quiet one "
                "with faint outlines. The setting for photographs."));
    GtkWidget* sobel = attach_field(
        seuils, gettext("_Sobel:"), vals.seuils.seuilSobel, seuilSobel_range, 1,
        gettext("The edge threshold: a pixel whose Sobel gradient is above it is an edge pixel. Lower it for "
                "faint outlines, raise it against texture and noise."));
    GtkWidget* bruit = attach_field(
        seuils, gettext("_Bruit:"), vals.seuils.seuilBruit, seuilBruit_range, 2,
        gettext("The noise threshold: an ellipse needs more votes than this. Raise it to keep only the "
                "clearest ellipses, lower it to find weaker ones."));
    // The integer callback rounds the adjustment's value and stores a gint. The callback must
    // match the field's type: the double one would write eight bytes over a four-byte threshold
    // and spill into its neighbour.
    g_signal_connect(adjustment_of(sobel), "value_changed", G_CALLBACK(gimp_int_adjustment_update),
                     &vals.seuils.seuilSobel);
    g_signal_connect(adjustment_of(bruit), "value_changed", G_CALLBACK(gimp_int_adjustment_update),
                     &vals.seuils.seuilBruit);
    // Inverted: with the automatic box ticked the Sobel field is greyed, and its label follows
    // through the binding made in attach_field. SYNC_CREATE applies this at once, so with the
    // default sobel_auto of 1 the dialog opens with the field grey. The number stays in the record
    // and reappears when the box is cleared.
    g_object_bind_property(automatic, "active", sobel, "sensitive",
                           static_cast<GBindingFlags>(G_BINDING_SYNC_CREATE | G_BINDING_INVERT_BOOLEAN));

    // 2. how the detection checks what it finds
    GtkWidget* detection = framed_table(vbox, gettext("Detection"), 2);
    GtkWidget* verify = attach_check(
        detection, gettext("_Verify each ellipse"), vals.verify, 0,
        gettext("Keep only the ellipses that the image's edges bear out, refined on them, without duplicates."));
    GtkWidget* coverage = attach_field(
        detection, gettext("_Minimum coverage:"), vals.min_coverage, coverage_range, 1,
        gettext("With Verify: the least share of the full turn that the edge pixels bearing out an ellipse "
                "must cover, both round its centre and in the directions of their normals (a straight edge "
                "has one direction only), from 0 to 1. Lower it for ellipses partly hidden, raise it against "
                "spurious ones."));
    g_signal_connect(adjustment_of(coverage), "value_changed", G_CALLBACK(gimp_double_adjustment_update),
                     &vals.min_coverage);
    // Same direction this time: the coverage can be edited while Verify is ticked. The noise field
    // has no such binding and stays open in both modes.
    g_object_bind_property(verify, "active", coverage, "sensitive", G_BINDING_SYNC_CREATE);

    // 3. what the run adds besides the paths
    GtkWidget* output = framed_table(vbox, gettext("Result"), 1);
    attach_check(output, gettext("Also draw them on a new _layer"), vals.new_layer, 0,
                 gettext("Stroke every ellipse found in the foreground colour on a new transparent layer above "
                         "this one; the layer itself is not changed."));

    gtk_widget_show(dlg);
    // Runs a main loop of its own. The update callbacks fire inside it, so the record is up to
    // date when it returns.
    const gint response = gimp_dialog_run(GIMP_DIALOG(dlg));
    gtk_widget_destroy(dlg);
    // Closing the window gives a different response from OK and so counts as a cancel.
    return response == GTK_RESPONSE_OK;
}

void show_result(const std::string& text) {
    // A repeated run shows no dialog before; with no display to show one
    // on, the message goes where GIMP puts its messages.
    if (!gtk_init_check(nullptr, nullptr)) {
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        g_message("%s", text.c_str());
        return;
    }
    // Reached with a display open; without one the GTK start-up in this call would end the
    // process. If paths_dialog has already run, the repeated call returns at once.
    gimp_ui_init(role, TRUE);
    GtkWidget* dlg = gimp_dialog_new(gettext("Ellipses as Paths"), role, nullptr,
                                     static_cast<GtkDialogFlags>(0), gimp_standard_help_func, help_id,
                                     GTK_STOCK_OK, GTK_RESPONSE_OK,
                                     nullptr);
    gimp_window_set_transient(GTK_WINDOW(dlg));
    gtk_window_set_resizable(GTK_WINDOW(dlg), FALSE);
    // The information icon beside the text, as GIMP's own message boxes.
    GtkWidget* hbox = gtk_hbox_new(FALSE, border);
    gtk_container_set_border_width(GTK_CONTAINER(hbox), border);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dlg))), hbox);
    gtk_widget_show(hbox);
    GtkWidget* icon = gtk_image_new_from_icon_name(GIMP_ICON_DIALOG_INFORMATION, GTK_ICON_SIZE_DIALOG);
    // Aligned to the top, so the icon stays level with the count beside a long list.
    gtk_misc_set_alignment(GTK_MISC(icon), 0.5, 0.0);
    gtk_box_pack_start(GTK_BOX(hbox), icon, FALSE, FALSE, 0);
    gtk_widget_show(icon);
    GtkWidget* lines = gtk_vbox_new(FALSE, row_spacing);
    gtk_box_pack_start(GTK_BOX(hbox), lines, TRUE, TRUE, 0);
    gtk_widget_show(lines);
    // The first line, the count, stands out; the rest is the list.
    const std::size_t first = text.find('\n');
    // With "2 ellipses found:\nA\nB" the newline is at 17: this label takes characters 0 to 16 and
    // the list starts at 18. Without a newline, substr takes the whole text and no list is made.
    GtkWidget* count = gtk_label_new(text.substr(0, first).c_str());
    gimp_label_set_attributes(GTK_LABEL(count), PANGO_ATTR_WEIGHT, PANGO_WEIGHT_BOLD, -1);
    gtk_misc_set_alignment(GTK_MISC(count), 0.0, 0.5);
    gtk_box_pack_start(GTK_BOX(lines), count, FALSE, FALSE, 0);
    gtk_widget_show(count);
    if (first != std::string::npos) {
        // A plain label, not markup, so characters such as & or < in a name appear as they are.
        GtkWidget* list = gtk_label_new(text.substr(first + 1).c_str());
        gtk_label_set_selectable(GTK_LABEL(list), TRUE);
        gtk_misc_set_alignment(GTK_MISC(list), 0.0, 0.0);
        gtk_box_pack_start(GTK_BOX(lines), list, FALSE, FALSE, 0);
        gtk_widget_show(list);
    }
    gtk_widget_show(dlg);
    // The response is ignored: OK and closing the window both just end the message.
    gimp_dialog_run(GIMP_DIALOG(dlg));
    gtk_widget_destroy(dlg);
}

}  // namespace hough_plugin
