#pragma once
// The pieces the plug-in's two dialogs share: a labelled row of a table and
// a spin button over an integer.

#include <libgimp/gimpui.h>

namespace hough_plugin {

// The range and the steps of one spin button.
struct spin_range {
    double lower, upper, step, page, page_size, climb_rate;
    unsigned digits;
};

// The two thresholds. The Sobel threshold moves by 10 on a step (arrow,
// arrow key) and by 1 on a page key; the noise threshold by 1 on both.
inline constexpr spin_range seuilSobel_range{1.0, 300.0, 10.0, 1.0, 1.0, 5.0, 0};
inline constexpr spin_range seuilBruit_range{1.0, 30.0, 1.0, 1.0, 1.0, 5.0, 0};

// A right-justified mnemonic label in column 0 of `row`; returns it.
GtkWidget* attach_label(GtkWidget* table, const char* text, guint row);

// A spin button over `value` in column 1 of `row`; returns its adjustment.
GtkObject* attach_spin(GtkWidget* table, gint value, const spin_range& r, guint row);

}  // namespace hough_plugin
