// The plug-in's shell: entry points, registration of "vemo-hough-ellipse"
// and the dispatch of one run by its run mode.

#include <libintl.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <libgimp/gimp.h>

#include "detect/parallel.h"
#include "detect/detecteur.h"
#include "plugin/dispatch.h"
#include "plugin/hote_gimp.h"
#include "plugin/interface.h"
#include "plugin/locations.h"
#include "plugin/menu_text.h"
#include "plugin/messages.h"
#include "plugin/paths.h"
#include "plugin/stored_data.h"

namespace {

constexpr char procedure_name[] = "vemo-hough-ellipse";
constexpr char blurb[] = MENU_TEXT("Ellipses");
constexpr char help_text[] = MENU_TEXT("Detects ellipses");
constexpr char author[] = "VEMO project";
constexpr char copyright[] = "VEMO project";
constexpr char date[] = "2008";
constexpr char menu_label[] = MENU_TEXT("Ellipses");
constexpr char image_types[] = "GRAY*";  // the driver itself refuses an alpha channel
constexpr char menu_path[] = "<Image>/Hough/";

// The system's installation paths of the catalogues and the help pages;
// folders of the same names beside the executable come first (see
// locations.h).
constexpr char system_locale_dir[] = HOUGH_LOCALE_DIR;  // "/usr/local/share/locale"
constexpr char system_data_dir[] = HOUGH_DATA_DIR;      // "/usr/local/share/vemo-hough-ellipse"
constexpr char help_subdir[] = "help";
constexpr char help_domain[] = "https://vemo.example.org/tessaly/help";

constexpr char menu_domain[] = "vemo-hough-ellipse";  // translations of the menu texts
constexpr char run_domain[] = "gimp20-tessaly";       // translations of the dialog
constexpr char run_codeset[] = "UTF-8";

constexpr char data_key[] = "vemo_hough_ellipse";
constexpr char ui_data_key[] = "vemo_hough_ellipse_ui";

constexpr hough::seuils default_vals{};  // the detector's own defaults
constexpr gint32 default_ui_vals = 1;  // the dialog's state: kept for later versions

// The procedure's interface: registration and run both read this table.
enum param_index {
    PARAM_RUN_MODE,
    PARAM_IMAGE,
    PARAM_DRAWABLE,
    PARAM_SEUIL_SOBEL,
    PARAM_SEUIL_BRUIT,
};

// libgimp takes non-const strings in GimpParamDef; the table is never written.
GimpParamDef args[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run_mode"), const_cast<gchar*>("Interactive, non-interactive")},
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
    {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
    {GIMP_PDB_INT32, const_cast<gchar*>("seuilSobel"), const_cast<gchar*>("Sobel mask threshold")},
    {GIMP_PDB_INT32, const_cast<gchar*>("seuilBruit"), const_cast<gchar*>("Noise threshold")},
};
constexpr int n_args = G_N_ELEMENTS(args);
static_assert(n_args == PARAM_SEUIL_BRUIT + 1, "the enum names every parameter");
static_assert(hough_plugin::min_params == PARAM_DRAWABLE + 1, "a call must name its drawable");
static_assert(hough_plugin::run_interactive == GIMP_RUN_INTERACTIVE &&
                  hough_plugin::run_noninteractive == GIMP_RUN_NONINTERACTIVE &&
                  hough_plugin::run_with_last_vals == GIMP_RUN_WITH_LAST_VALS,
              "the dispatch speaks the protocol's run modes");
static_assert(sizeof(gint32) == 4, "the dialog state is stored as 4 bytes");

// The drawable handle of a run, detached when the run is over.
struct drawable_detach {
    void operator()(GimpDrawable* d) const { gimp_drawable_detach(d); }
};
using drawable_handle = std::unique_ptr<GimpDrawable, drawable_detach>;

const char* argv0 = nullptr;  // main's, for finding the executable's folder

const hough_plugin::data_locations& locations() {
    static const hough_plugin::data_locations found = [] {
        gchar* help_path = g_build_filename(system_data_dir, help_subdir, nullptr);
        const std::string system_help = help_path;
        g_free(help_path);
        return hough_plugin::find_locations(hough_plugin::own_executable(argv0), system_locale_dir,
                                            system_help);
    }();
    return found;
}

void query() {
    gimp_plugin_domain_register(menu_domain, locations().locale_dir.c_str());

    gchar* help_uri = g_filename_to_uri(locations().help_dir.c_str(), nullptr, nullptr);
    gimp_plugin_help_register(help_domain, help_uri);
    g_free(help_uri);

    gimp_install_procedure(procedure_name, blurb, help_text, author, copyright, date, menu_label,
                           image_types, GIMP_PLUGIN, n_args, 0, args, nullptr);
    gimp_plugin_menu_register(procedure_name, menu_path);
    hough_plugin::query_paths();
}

void bind_catalogue() {
    bindtextdomain(run_domain, locations().locale_dir.c_str());
    bind_textdomain_codeset(run_domain, run_codeset);
    textdomain(run_domain);
}

GimpPDBStatusType execute(const gchar* name, gint n_params, const GimpParam* param) {
    // 1. A call too short to name a drawable is refused before the host is asked anything.
    if (n_params < hough_plugin::min_params) return GIMP_PDB_CALLING_ERROR;
    const gint32 run_mode = param[PARAM_RUN_MODE].data.d_int32;
    // An id that names no drawable (-1, a path's id, an item deleted
    // meanwhile) is asked about first: gimp_drawable_get would make failing
    // calls of its own and log a critical before giving nothing.
    const gint32 drawable_id = param[PARAM_DRAWABLE].data.d_drawable;
    if (!gimp_item_is_valid(drawable_id) || !gimp_item_is_drawable(drawable_id)) return GIMP_PDB_CALLING_ERROR;
    const drawable_handle drawable(gimp_drawable_get(drawable_id));
    // A drawable gone in between gives no handle: nothing to work on.
    if (!drawable) return GIMP_PDB_CALLING_ERROR;

    // 2. Thresholds from the defaults, the stored data, the dialog or the call.
    hough::seuils vals = default_vals;
    gint32 ui_vals = default_ui_vals;
    const hough_plugin::source from =
        hough_plugin::choose_source({name, n_params, run_mode}, procedure_name, n_args);
    if (from == hough_plugin::source::calling_error) return GIMP_PDB_CALLING_ERROR;
    // An indexed drawable has one byte per pixel too, so the detector would
    // take its palette indices for grey levels and write 0 and 255 into it,
    // an index past the end of a small palette. Colour drawables have more
    // than one byte per pixel: the detector itself refuses them.
    if (gimp_drawable_is_indexed(drawable->drawable_id)) {
        g_log(nullptr, G_LOG_LEVEL_MESSAGE, "%s", gettext("L'image doit etre en niveaux de gris.\n"));
        return GIMP_PDB_CALLING_ERROR;
    }
    switch (from) {
    case hough_plugin::source::calling_error:
        return GIMP_PDB_CALLING_ERROR;
    case hough_plugin::source::parameters:
        // Taken as they are: a script may ask for thresholds the dialog does not offer.
        vals.seuilSobel = param[PARAM_SEUIL_SOBEL].data.d_int32;
        vals.seuilBruit = param[PARAM_SEUIL_BRUIT].data.d_int32;
        break;
    case hough_plugin::source::dialog:
        hough_plugin::fetch_stored(data_key, vals);
        hough_plugin::fetch_stored(ui_data_key, ui_vals);
        if (!hough_plugin::dialog(vals)) return GIMP_PDB_CANCEL;
        break;
    case hough_plugin::source::last_vals:
        hough_plugin::fetch_stored(data_key, vals);
        break;
    case hough_plugin::source::defaults:
        break;
    }

    // 3. The detection reports its own problems; they never change the status.
    // The trial loop runs on the cores the process may use, as on the command
    // line; its threads are joined before render returns, and if GIMP kills
    // the plug-in meanwhile they end with its process.
    hough_plugin::hote_gimp host(*drawable);
    hough::options_detection choices;
    choices.threads = hough::available_threads();
    try {
        hough::render(host, vals, stderr, choices);
    } catch (const std::exception& e) {
        // Nothing may unwind into libgimp's C frames; the user still hears of it.
        const char* format = hough_plugin::checked_translation("La detection a echoue : %s\n",
                                                               gettext("La detection a echoue : %s\n"));
        g_log(nullptr, G_LOG_LEVEL_MESSAGE, format ? format : "La detection a echoue : %s\n", e.what());
    }

    // 4. Redraw, and keep a confirmed dialog's values for the next run.
    if (hough_plugin::flushes_displays(run_mode)) gimp_displays_flush();
    if (hough_plugin::stores_values(run_mode)) {
        gimp_procedural_db_set_data(data_key, &vals, sizeof vals);
        gimp_procedural_db_set_data(ui_data_key, &ui_vals, sizeof ui_vals);
    }
    return GIMP_PDB_SUCCESS;
}

void run(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
         GimpParam** return_vals) {
    bind_catalogue();
    if (hough_plugin::is_paths_procedure(name)) {
        hough_plugin::run_paths(name, n_params, param, n_return_vals, return_vals);
        return;
    }
    // The host library reads the status after run has returned.
    static GimpParam values[1];
    *n_return_vals = G_N_ELEMENTS(values);
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = execute(name, n_params, param);
}

}  // namespace

// gimp_main keeps a pointer to it for the life of the process.
const GimpPlugInInfo PLUG_IN_INFO = {
    nullptr,  // init
    nullptr,  // quit
    query,
    run,
};

int main(int argc, char* argv[]) {
    argv0 = argc > 0 ? argv[0] : nullptr;
    return gimp_main(&PLUG_IN_INFO, argc, argv);
}

#ifdef G_OS_WIN32
#include <windows.h>
// Windows starts a GUI program here; the host protocol needs only the C
// runtime's own argument vector.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return gimp_main(&PLUG_IN_INFO, __argc, __argv);
}
#endif
