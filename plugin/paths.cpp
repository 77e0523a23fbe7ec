#include "plugin/paths.h"

#include <libintl.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "detect/parallel.h"
#include "plugin/hote_copie.h"
#include "plugin/dispatch.h"
#include "plugin/ellipse_list.h"
#include "plugin/stored_data.h"

namespace hough_plugin {

namespace {

constexpr char blurb[] = "Ellipses as Paths";
constexpr char help_text[] =
    "Detects ellipses in the selection's rectangle of a grey layer and adds each one to the image as a "
    "path, without changing any pixel; returns their parameters (centre x, centre y, semi-major axis, "
    "semi-minor axis, angle in degrees: 5 values per ellipse, image coordinates).";
constexpr char author[] = "VEMO project";
constexpr char copyright[] = "VEMO project";
constexpr char date[] = "2026";
constexpr char menu_label[] = "Ellipses as Paths...";
constexpr char image_types[] = "GRAY*";  // as the first procedure; an alpha channel is refused
constexpr char menu_path[] = "<Image>/Hough/";
constexpr char data_key[] = "vemo_hough_ellipse_paths";

enum param_index {
    PARAM_RUN_MODE,
    PARAM_IMAGE,
    PARAM_DRAWABLE,
    PARAM_SEUIL_SOBEL,
    PARAM_SEUIL_BRUIT,
    PARAM_VERIFY,
};

GimpParamDef args[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
    {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable (grey, without alpha)")},
    {GIMP_PDB_INT32, const_cast<gchar*>("seuilSobel"), const_cast<gchar*>("Sobel mask threshold")},
    {GIMP_PDB_INT32, const_cast<gchar*>("seuilBruit"), const_cast<gchar*>("Noise threshold")},
    {GIMP_PDB_INT32, const_cast<gchar*>("verify"), const_cast<gchar*>("Verify each ellipse against the image (TRUE or FALSE)")},
};
constexpr int n_args = G_N_ELEMENTS(args);
static_assert(n_args == PARAM_VERIFY + 1, "the enum names every parameter");

// The protocol sends an array with the integer before it as its length, so
// the ellipses' count comes first, then the array's own length (5 values
// per ellipse), then the array.
enum return_index {
    RETURN_STATUS,
    RETURN_COUNT,
    RETURN_LENGTH,
    RETURN_PARAMETERS,
    RETURN_VALUES,  // how many
};

GimpParamDef return_args[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("num-ellipses"), const_cast<gchar*>("The number of ellipses found")},
    {GIMP_PDB_INT32, const_cast<gchar*>("num-parameters"), const_cast<gchar*>("The length of the parameters: 5 per ellipse")},
    {GIMP_PDB_FLOATARRAY, const_cast<gchar*>("parameters"), const_cast<gchar*>("Per ellipse: centre x, centre y, semi-major axis, semi-minor axis, angle (degrees)")},
};
static_assert(G_N_ELEMENTS(return_args) == RETURN_VALUES - 1, "one entry per return value");

// A user sees the ellipses the image supports, refined on its edges.
constexpr std::int32_t verify_by_default = 1;

paths_vals default_vals() {
    paths_vals v;
    v.verify = verify_by_default;
    v.threads = hough::available_threads();
    return v;
}

// The return values: the host library reads them after run_paths returned.
struct returned {
    GimpParam values[RETURN_VALUES];
    std::vector<gdouble> parameters;
};
returned& result() {
    static returned r;
    return r;
}

GimpPDBStatusType refuse(const char* message) {
    g_message("%s", message);
    return GIMP_PDB_CALLING_ERROR;
}

std::string ellipse_name(int index, const ellipse_params& e) {
    // TRANSLATORS: the name of a path; the numbers come with one decimal.
    gchar* text = g_strdup_printf(gettext("Ellipse %d: centre %s, %s; axes %s \xc3\x97 %s; angle %s\xc2\xb0"),
                                  index, one_decimal(e.x).c_str(), one_decimal(e.y).c_str(),
                                  one_decimal(e.a).c_str(), one_decimal(e.b).c_str(),
                                  one_decimal(e.angle).c_str());
    std::string s(text);
    g_free(text);
    return s;
}

// A path needs finite numbers and two positive axes; an ellipse without
// them is still listed and returned.
bool drawable_as_path(const ellipse_params& e) {
    return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.angle) && e.a > 0.0 && e.b > 0.0 &&
           std::isfinite(e.a) && std::isfinite(e.b);
}

// One path per ellipse as one undo step, on top of the image's paths and
// in the order found, so that the Paths dialog lists them 1, 2, 3...
void add_paths(gint32 image, const std::vector<ellipse_params>& list) {
    if (list.empty()) return;
    gimp_image_undo_group_start(image);
    gint position = 0;  // below the paths of this run added so far
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ellipse_params& e = list[i];
        if (!drawable_as_path(e)) continue;
        const gint32 vectors = gimp_vectors_new(image, ellipse_name(static_cast<int>(i) + 1, e).c_str());
        gimp_image_insert_vectors(image, vectors, 0, position++);
        // Both the detector's angle and GIMP's turn the major axis
        // counter-clockwise on screen.
        gimp_vectors_bezier_stroke_new_ellipse(vectors, e.x, e.y, e.a, e.b, e.rotation);
    }
    gimp_image_undo_group_end(image);
}

// One message for the whole list, in the user's language.
void show_list(const std::vector<ellipse_params>& list) {
    std::string text;
    if (list.empty()) {
        text = gettext("No ellipse found.");
    } else {
        gchar* head = g_strdup_printf(
            ngettext("%d ellipse found:", "%d ellipses found:", static_cast<unsigned long>(list.size())),
            static_cast<int>(list.size()));
        text = head;
        g_free(head);
        for (std::size_t i = 0; i < list.size(); ++i)
            text += "\n" + ellipse_name(static_cast<int>(i) + 1, list[i]);
    }
    g_message("%s", text.c_str());
}

struct drawable_detach {
    void operator()(GimpDrawable* d) const { gimp_drawable_detach(d); }
};
using drawable_handle = std::unique_ptr<GimpDrawable, drawable_detach>;

GimpPDBStatusType execute(const gchar* name, gint n_params, const GimpParam* param) {
    returned& out = result();
    // 1. A call must name a drawable of this image that is plain grey.
    if (n_params < min_params) return GIMP_PDB_CALLING_ERROR;
    const gint32 run_mode = param[PARAM_RUN_MODE].data.d_int32;
    const gint32 drawable_id = param[PARAM_DRAWABLE].data.d_drawable;
    if (!gimp_item_is_valid(drawable_id) || !gimp_item_is_drawable(drawable_id))
        return GIMP_PDB_CALLING_ERROR;
    const source from = choose_source({name, n_params, run_mode}, paths_procedure_name, n_args);
    if (from == source::calling_error) return GIMP_PDB_CALLING_ERROR;
    if (gimp_drawable_is_indexed(drawable_id))
        return refuse(gettext("Ellipses as Paths works on grey images only, not on indexed ones."));
    if (gimp_drawable_bpp(drawable_id) != 1)
        return refuse(gettext("Ellipses as Paths needs a grey layer without an alpha channel "
                              "(Layer \xe2\x86\x92 Transparency \xe2\x86\x92 Remove Alpha Channel)."));

    // 2. The settings: the call's, the stored ones, or the dialog's.
    paths_vals vals = default_vals();
    switch (from) {
    case source::calling_error:
        return GIMP_PDB_CALLING_ERROR;
    case source::parameters:
        vals.seuils.seuilSobel = param[PARAM_SEUIL_SOBEL].data.d_int32;
        vals.seuils.seuilBruit = param[PARAM_SEUIL_BRUIT].data.d_int32;
        vals.verify = param[PARAM_VERIFY].data.d_int32 != 0;
        break;
    case source::dialog:
        fetch_stored(data_key, vals);
        if (!paths_dialog(vals)) return GIMP_PDB_CANCEL;
        break;
    case source::last_vals:
        fetch_stored(data_key, vals);
        break;
    case source::defaults:
        break;
    }
    hough::options_detection opt;
    opt.verify = vals.verify != 0;
    opt.threads = vals.threads >= 1 ? vals.threads : 1;

    // 3. Detect on a copy of the rectangle; the image keeps its pixels.
    const drawable_handle drawable(gimp_drawable_get(drawable_id));
    if (!drawable) return GIMP_PDB_CALLING_ERROR;
    hough::rectangle rect;
    gimp_drawable_mask_bounds(drawable_id, &rect.x1, &rect.y1, &rect.x2, &rect.y2);
    gint off_x = 0, off_y = 0;
    gimp_drawable_offsets(drawable_id, &off_x, &off_y);

    gimp_progress_init(gettext("Detecting ellipses\xe2\x80\xa6"));
    hough::bilan b;
    try {
        hote_copie host(*drawable, rect);
        opt.observer = &host;  // the bar moves while the trials and the passes run
        b = hough::render(host, vals.seuils, stderr, opt);
    } catch (const std::exception& e) {
        g_message(gettext("The detection failed: %s"), e.what());
        return GIMP_PDB_EXECUTION_ERROR;
    }
    gimp_progress_update(1.0);

    // 4. Paths, the message and the return values from the one list.
    const std::vector<ellipse_params> list =
        found_ellipses(b, static_cast<double>(off_x) + rect.x1, static_cast<double>(off_y) + rect.y1);
    add_paths(gimp_item_get_image(drawable_id), list);
    show_list(list);
    out.parameters.clear();
    for (const ellipse_params& e : list)
        out.parameters.insert(out.parameters.end(), {e.x, e.y, e.a, e.b, e.angle});

    if (flushes_displays(run_mode)) gimp_displays_flush();
    if (stores_values(run_mode)) gimp_procedural_db_set_data(data_key, &vals, sizeof vals);
    return GIMP_PDB_SUCCESS;
}

}  // namespace

void query_paths() {
    gimp_install_procedure(paths_procedure_name, blurb, help_text, author, copyright, date, menu_label,
                           image_types, GIMP_PLUGIN, n_args, G_N_ELEMENTS(return_args), args, return_args);
    gimp_plugin_menu_register(paths_procedure_name, menu_path);
}

void run_paths(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
               GimpParam** return_vals) {
    returned& out = result();
    out.parameters.clear();
    const GimpPDBStatusType status = execute(name, n_params, param);
    out.values[RETURN_STATUS].type = GIMP_PDB_STATUS;
    out.values[RETURN_STATUS].data.d_status = status;
    *return_vals = out.values;
    if (status != GIMP_PDB_SUCCESS) {
        // A failed call returns its status only.
        *n_return_vals = 1;
        return;
    }
    *n_return_vals = RETURN_VALUES;
    out.values[RETURN_COUNT].type = GIMP_PDB_INT32;
    out.values[RETURN_COUNT].data.d_int32 = static_cast<gint32>(out.parameters.size() / 5);
    out.values[RETURN_LENGTH].type = GIMP_PDB_INT32;
    out.values[RETURN_LENGTH].data.d_int32 = static_cast<gint32>(out.parameters.size());
    out.values[RETURN_PARAMETERS].type = GIMP_PDB_FLOATARRAY;
    out.values[RETURN_PARAMETERS].data.d_floatarray = out.parameters.data();
}

}  // namespace hough_plugin
