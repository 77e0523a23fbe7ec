#include "plugin/paths.h"

#include <libintl.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "detect/parallel.h"
#include "plugin/dispatch.h"
#include "plugin/hote_copie.h"
#include "plugin/ellipse_list.h"
#include "plugin/menu_text.h"
#include "plugin/result_message.h"
#include "plugin/stored_data.h"

namespace hough_plugin {

namespace {

constexpr char author[] = "VEMO project";
constexpr char copyright[] = "VEMO project";
constexpr char date[] = "2026";
// Alpha is refused with a message saying how to remove it, rather than by
// a greyed menu entry that does not say why.
constexpr char image_types[] = "GRAY*, RGB*";
constexpr char menu_path[] = "<Image>/Hough/";
constexpr char data_key[] = "vemo_hough_ellipse_paths";

// The menu entry's tooltip is the blurb: it says what the label cannot.
constexpr char paths_blurb[] = MENU_TEXT(
    "Find the ellipses in the selection (photographs too) and add each one as a path; no pixel changes");
constexpr char paths_help[] = MENU_TEXT(
    "Finds ellipses in the bounding rectangle of the selection (the whole drawable without one) of a grey "
    "or RGB layer without alpha; colour is read as its luminance (Rec. 601). Each ellipse becomes a path of "
    "the image, named with its centre, semi-axes and angle, and all of them are one undo step; the pixels "
    "stay as they are. Interactively the dialog also offers the automatic edge threshold, the minimum "
    "coverage and a layer with the ellipses stroked on it (all of them in vemo-hough-ellipse-paths2 for "
    "scripts). Returns per ellipse its centre x and y, semi-major and semi-minor axes (image pixels) and "
    "the angle of the major axis in degrees, counter-clockwise.");
constexpr char paths2_blurb[] = MENU_TEXT(
    "Find ellipses, add them as paths and, on request, stroke them on a new layer: every option, for scripts");
constexpr char paths2_help[] = MENU_TEXT(
    "The procedure of Hough > Ellipses as Paths with every option of its dialog: the automatic edge "
    "threshold, the minimum coverage of the verified mode and a new layer, above the drawable, with each "
    "ellipse stroked in the foreground colour (antialiased, 2 pixels wide; paths and layer are one undo "
    "step, the drawable is not changed). Grey and RGB layers without alpha; colour is read as its "
    "luminance (Rec. 601). Out-of-range values are a calling error. Returns the ellipses as "
    "vemo-hough-ellipse-paths does, then the new layer (-1 when none) and the edge threshold used.");

// Descriptions shared by the two procedures' tables. libgimp takes
// non-const strings in GimpParamDef; the tables are never written.
gchar* text(const char* s) { return const_cast<gchar*>(s); }

GimpParamDef paths_args[] = {
    {GIMP_PDB_INT32, text("run-mode"), text("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
    {GIMP_PDB_IMAGE, text("image"), text("Input image")},
    {GIMP_PDB_DRAWABLE, text("drawable"), text("Input drawable: a grey or RGB layer or channel without alpha, 8 bits")},
    {GIMP_PDB_INT32, text("seuilSobel"), text("Edge threshold on the Sobel gradient magnitude: a pixel above it is an edge pixel (1 to 1141; the dialog's is 1 to 300, default 100); with verify TRUE the verified stage's own map picks its threshold from the image")},
    {GIMP_PDB_INT32, text("seuilBruit"), text("Noise threshold: an ellipse needs more votes than this (at least 1; default 5)")},
    {GIMP_PDB_INT32, text("verify"), text("TRUE: check each candidate against the image's edges, refine it and drop duplicates (the dialog's default); FALSE: the plain detection")},
};

GimpParamDef paths2_args[] = {
    paths_args[0], paths_args[1], paths_args[2],
    {GIMP_PDB_INT32, text("seuilSobel"), text("Edge threshold on the Sobel gradient magnitude: a pixel above it is an edge pixel (1 to 1141; the dialog's is 1 to 300, default 100); unused when sobel-auto is TRUE, else it holds for the verified stage's map too")},
    paths_args[4], paths_args[5],
    {GIMP_PDB_INT32, text("sobel-auto"), text("TRUE: choose the edge threshold from the image, seuilSobel unused (the dialog's default); FALSE: use seuilSobel, for the verified stage's map too")},
    {GIMP_PDB_FLOAT, text("min-coverage"), text("With verify: the least share of the full turn that an ellipse's supporting edges must cover, both round its centre and in their normal directions, 0 to 1 (default 0.5)")},
    {GIMP_PDB_INT32, text("new-layer"), text("TRUE: also stroke the ellipses in the foreground colour on a new transparent layer above the drawable")},
};

enum param_index {
    PARAM_RUN_MODE,
    PARAM_IMAGE,
    PARAM_DRAWABLE,
    PARAM_SEUIL_SOBEL,
    PARAM_SEUIL_BRUIT,
    PARAM_VERIFY,
    PARAM_SOBEL_AUTO,
    PARAM_MIN_COVERAGE,
    PARAM_NEW_LAYER,
};
static_assert(G_N_ELEMENTS(paths_args) == PARAM_VERIFY + 1, "the enum names every parameter");
static_assert(G_N_ELEMENTS(paths2_args) == PARAM_NEW_LAYER + 1, "the enum names every parameter");

// The protocol sends an array with the integer before it as its length, so
// the ellipses' count comes first, then the array's own length (5 values
// per ellipse), then the array.
enum return_index {
    RETURN_STATUS,
    RETURN_COUNT,
    RETURN_LENGTH,
    RETURN_PARAMETERS,
    RETURN_LAYER,
    RETURN_SOBEL_USED,
    RETURN_VALUES,  // how many, for the second procedure
};

GimpParamDef return_args[] = {
    {GIMP_PDB_INT32, text("num-ellipses"), text("The number of ellipses found")},
    {GIMP_PDB_INT32, text("num-parameters"), text("The length of the parameters: 5 per ellipse")},
    {GIMP_PDB_FLOATARRAY, text("parameters"), text("Per ellipse: centre x, centre y, semi-major axis, semi-minor axis (image pixels), angle of the major axis (degrees, counter-clockwise)")},
    {GIMP_PDB_LAYER, text("layer"), text("The new layer with the ellipses stroked on it, -1 when none was asked for or none was found")},
    {GIMP_PDB_INT32, text("edge-threshold"), text("The edge threshold used: seuilSobel, or the automatic one")},
};
constexpr int paths_returns = RETURN_LAYER - 1;   // the first procedure's three
constexpr int paths2_returns = RETURN_VALUES - 1;
static_assert(G_N_ELEMENTS(return_args) == paths2_returns, "one entry per return value");

struct procedure {
    const char* name;
    int n_args;
    int n_returns;
};
constexpr procedure paths_proc{paths_procedure_name, G_N_ELEMENTS(paths_args), paths_returns};
constexpr procedure paths2_proc{paths2_procedure_name, G_N_ELEMENTS(paths2_args), paths2_returns};

// The highest magnitude of a Sobel gradient on 8-bit pixels is 510 sqrt 5,
// about 1140.4: a higher threshold marks no edge at all.
constexpr gint32 sobel_max = 1141;
constexpr double line_width = 2.0;  // of the ellipses stroked on the new layer, pixels

// Usable on every machine: the thread count is not a setting, the result
// is the same on any number of threads.
hough::options_detection detection_options(const paths_vals& vals) {
    hough::options_detection opt;
    opt.verify = vals.verify != 0;
    opt.sobel_auto = vals.sobel_auto != 0;
    // A threshold the user chose (the box unticked) holds for the verified
    // map too, as --sobel N does on the command line.
    opt.verify_sobel_auto = opt.sobel_auto;
    opt.min_coverage = vals.min_coverage;
    opt.threads = hough::available_threads();
    return opt;
}

// The return values: the host library reads them after run_paths returned.
struct returned {
    GimpParam values[RETURN_VALUES];
    std::vector<gdouble> parameters;
    gint32 layer = -1;
    gint32 sobel_used = 0;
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
    gchar* name = g_strdup_printf(gettext("Ellipse %d: centre %s, %s; axes %s \xc3\x97 %s; angle %s\xc2\xb0"),
                                  index, one_decimal(e.x).c_str(), one_decimal(e.y).c_str(),
                                  one_decimal(e.a).c_str(), one_decimal(e.b).c_str(),
                                  one_decimal(e.angle).c_str());
    std::string s(name);
    g_free(name);
    return s;
}

// A path needs finite numbers and two positive axes; an ellipse without
// them is still listed and returned.
bool drawable_as_path(const ellipse_params& e) {
    return std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.angle) && e.a > 0.0 && e.b > 0.0 &&
           std::isfinite(e.a) && std::isfinite(e.b);
}

// One path per ellipse, on top of the image's paths and in the order found,
// so that the Paths dialog lists them 1, 2, 3...; returns their ids.
std::vector<gint32> add_paths(gint32 image, const std::vector<ellipse_params>& list,
                              const std::vector<std::string>& names) {
    std::vector<gint32> ids;
    gint position = 0;  // below the paths of this run added so far
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ellipse_params& e = list[i];
        if (!drawable_as_path(e)) continue;
        const gint32 vectors = gimp_vectors_new(image, names[i].c_str());
        gimp_image_insert_vectors(image, vectors, 0, position++);
        // Both the detector's angle and GIMP's turn the major axis
        // counter-clockwise on screen.
        gimp_vectors_bezier_stroke_new_ellipse(vectors, e.x, e.y, e.a, e.b, e.rotation);
        ids.push_back(vectors);
    }
    return ids;
}

// A transparent layer of the image's size right above the drawable (on top
// when the drawable is a channel), with every path stroked on it in the
// foreground colour. The user's own paint settings are put back afterwards.
gint32 stroke_layer(gint32 image, gint32 drawable, const std::vector<gint32>& paths) {
    const GimpImageType type = gimp_image_base_type(image) == GIMP_GRAY ? GIMP_GRAYA_IMAGE : GIMP_RGBA_IMAGE;
    const gint32 layer = gimp_layer_new(image, gettext("Ellipses"), gimp_image_width(image),
                                        gimp_image_height(image), type, 100.0, GIMP_LAYER_MODE_NORMAL);
    const bool beside = gimp_item_is_layer(drawable);
    gimp_image_insert_layer(image, layer, beside ? gimp_item_get_parent(drawable) : -1,
                            beside ? gimp_image_get_item_position(image, drawable) : 0);
    gimp_drawable_fill(layer, GIMP_FILL_TRANSPARENT);
    gimp_context_push();
    gimp_context_set_stroke_method(GIMP_STROKE_LINE);
    gimp_context_set_antialias(TRUE);
    gimp_context_set_line_width_unit(GIMP_UNIT_PIXEL);
    gimp_context_set_line_width(line_width);
    gimp_context_set_line_dash_pattern(0, nullptr);
    for (const gint32 p : paths) gimp_drawable_edit_stroke_item(layer, p);
    gimp_context_pop();
    return layer;
}

bool is_boolean(gint32 v) { return v == 0 || v == 1; }

// The call's own settings, or nullptr when they hold; else what is wrong.
const char* read_parameters(const procedure& proc, const GimpParam* param, paths_vals& vals) {
    vals.seuils.seuilSobel = param[PARAM_SEUIL_SOBEL].data.d_int32;
    vals.seuils.seuilBruit = param[PARAM_SEUIL_BRUIT].data.d_int32;
    if (&proc == &paths_proc) {
        // As scripts have always called it: the thresholds as they come.
        vals.verify = param[PARAM_VERIFY].data.d_int32 != 0;
        vals.sobel_auto = 0;
        return nullptr;
    }
    vals.verify = param[PARAM_VERIFY].data.d_int32;
    vals.sobel_auto = param[PARAM_SOBEL_AUTO].data.d_int32;
    vals.min_coverage = param[PARAM_MIN_COVERAGE].data.d_float;
    vals.new_layer = param[PARAM_NEW_LAYER].data.d_int32;
    if (!is_boolean(vals.verify) || !is_boolean(vals.sobel_auto) || !is_boolean(vals.new_layer))
        return "verify, sobel-auto and new-layer are TRUE (1) or FALSE (0)";
    if (!vals.sobel_auto && (vals.seuils.seuilSobel < 1 || vals.seuils.seuilSobel > sobel_max))
        return "seuilSobel is from 1 to 1141";
    if (vals.seuils.seuilBruit < 1) return "seuilBruit is at least 1";
    if (!(vals.min_coverage >= 0.0 && vals.min_coverage <= 1.0)) return "min-coverage is from 0 to 1";
    return nullptr;
}

// Why the drawable cannot be searched, or nullptr.
const char* unsuitable(gint32 drawable_id) {
    if (gimp_drawable_is_indexed(drawable_id))
        return gettext("Ellipses as Paths works on grey and RGB images, not on indexed ones "
                       "(Image \xe2\x86\x92 Mode \xe2\x86\x92 Grayscale).");
    if (gimp_item_is_group(drawable_id))
        return gettext("Ellipses as Paths works on a layer, not on a layer group: choose one of its layers.");
    if (gimp_drawable_has_alpha(drawable_id))
        return gettext("Ellipses as Paths needs a layer without an alpha channel "
                       "(Layer \xe2\x86\x92 Transparency \xe2\x86\x92 Remove Alpha Channel).");
    const gint bpp = gimp_drawable_bpp(drawable_id);
    if (bpp != 1 && bpp != 3)
        return gettext("Ellipses as Paths works on 8-bit images "
                       "(Image \xe2\x86\x92 Precision \xe2\x86\x92 8 bit integer).");
    return nullptr;
}

struct drawable_detach {
    void operator()(GimpDrawable* d) const { gimp_drawable_detach(d); }
};
using drawable_handle = std::unique_ptr<GimpDrawable, drawable_detach>;

GimpPDBStatusType execute(const procedure& proc, const gchar* name, gint n_params, const GimpParam* param) {
    returned& out = result();
    // 1. A call must name a drawable that the detection can read.
    if (n_params < min_params) return GIMP_PDB_CALLING_ERROR;
    const gint32 run_mode = param[PARAM_RUN_MODE].data.d_int32;
    const gint32 drawable_id = param[PARAM_DRAWABLE].data.d_drawable;
    if (!gimp_item_is_valid(drawable_id) || !gimp_item_is_drawable(drawable_id))
        return GIMP_PDB_CALLING_ERROR;
    const source from = choose_source({name, n_params, run_mode}, proc.name, proc.n_args);
    if (from == source::calling_error) return GIMP_PDB_CALLING_ERROR;
    if (const char* why = unsuitable(drawable_id)) return refuse(why);

    // 2. The settings: the call's, the stored ones, or the dialog's.
    paths_vals vals;
    switch (from) {
    case source::calling_error:
        return GIMP_PDB_CALLING_ERROR;
    case source::parameters:
        if (const char* wrong = read_parameters(proc, param, vals)) {
            g_message("%s: %s", proc.name, wrong);
            return GIMP_PDB_CALLING_ERROR;
        }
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
    hough::options_detection opt = detection_options(vals);
    // The six-parameter call has no such box: its Verify takes the verified
    // map's threshold as the detector's defaults choose it (from the image),
    // as hough-ellipse --verify does, which is what its scripts have got
    // since the verified map has its own.
    if (&proc == &paths_proc && from == source::parameters)
        opt.verify_sobel_auto = hough::options_detection{}.verify_sobel_auto;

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

    // 4. Paths, the layer, the message and the return values from the one list.
    const std::vector<ellipse_params> list =
        found_ellipses(b, static_cast<double>(off_x) + rect.x1, static_cast<double>(off_y) + rect.y1);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.size(); ++i) names.push_back(ellipse_name(static_cast<int>(i) + 1, list[i]));
    const gint32 image = gimp_item_get_image(drawable_id);
    if (!list.empty()) {
        gimp_image_undo_group_start(image);
        const std::vector<gint32> paths = add_paths(image, list, names);
        if (vals.new_layer && !paths.empty()) out.layer = stroke_layer(image, drawable_id, paths);
        gimp_image_undo_group_end(image);
    }
    out.parameters.clear();
    for (const ellipse_params& e : list) out.parameters.insert(out.parameters.end(), {e.x, e.y, e.a, e.b, e.angle});
    out.sobel_used = b.seuil_sobel;

    // The bar leaves the status bar before the message opens: the run's
    // work is done, and the image window shows its result meanwhile.
    gimp_progress_end();
    if (flushes_displays(run_mode)) gimp_displays_flush();
    // A script has the list in the return values; a user reads the message.
    if (run_mode == run_interactive || run_mode == run_with_last_vals) show_result(result_message(names));
    if (stores_values(run_mode)) gimp_procedural_db_set_data(data_key, &vals, sizeof vals);
    return GIMP_PDB_SUCCESS;
}

void install(const procedure& proc, const char* blurb, const char* help, const char* menu_label,
             GimpParamDef* args) {
    gimp_install_procedure(proc.name, blurb, help, author, copyright, date, menu_label, image_types, GIMP_PLUGIN,
                           proc.n_args, proc.n_returns, args, return_args);
}

}  // namespace

void query_paths() {
    install(paths_proc, paths_blurb, paths_help, MENU_TEXT("Ellipses as Paths..."), paths_args);
    gimp_plugin_menu_register(paths_procedure_name, menu_path);
    // For scripts only: the menu entry's dialog already offers its options.
    install(paths2_proc, paths2_blurb, paths2_help, nullptr, paths2_args);
}

bool is_paths_procedure(const gchar* name) {
    return g_strcmp0(name, paths_procedure_name) == 0 || g_strcmp0(name, paths2_procedure_name) == 0;
}

void run_paths(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
               GimpParam** return_vals) {
    const procedure& proc = g_strcmp0(name, paths2_procedure_name) == 0 ? paths2_proc : paths_proc;
    returned& out = result();
    out.parameters.clear();
    out.layer = -1;
    out.sobel_used = 0;
    const GimpPDBStatusType status = execute(proc, name, n_params, param);
    out.values[RETURN_STATUS].type = GIMP_PDB_STATUS;
    out.values[RETURN_STATUS].data.d_status = status;
    *return_vals = out.values;
    if (status != GIMP_PDB_SUCCESS) {
        // A failed call returns its status only.
        *n_return_vals = 1;
        return;
    }
    *n_return_vals = 1 + proc.n_returns;
    out.values[RETURN_COUNT].type = GIMP_PDB_INT32;
    out.values[RETURN_COUNT].data.d_int32 = static_cast<gint32>(out.parameters.size() / 5);
    out.values[RETURN_LENGTH].type = GIMP_PDB_INT32;
    out.values[RETURN_LENGTH].data.d_int32 = static_cast<gint32>(out.parameters.size());
    out.values[RETURN_PARAMETERS].type = GIMP_PDB_FLOATARRAY;
    out.values[RETURN_PARAMETERS].data.d_floatarray = out.parameters.data();
    out.values[RETURN_LAYER].type = GIMP_PDB_LAYER;
    out.values[RETURN_LAYER].data.d_layer = out.layer;
    out.values[RETURN_SOBEL_USED].type = GIMP_PDB_INT32;
    out.values[RETURN_SOBEL_USED].data.d_int32 = out.sobel_used;
}

}  // namespace hough_plugin
