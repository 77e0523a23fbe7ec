// A plug-in of the tests only: it calls a procedure of the plug-in with
// fewer parameters than it takes, which no script can do (Script-Fu checks
// the argument count itself), and returns the status it got.
//   test-vemo-short-call (run mode, image): "vemo-hough-ellipse" with the
//     run mode and the image but no drawable;
//   test-vemo-short-call-paths (run mode, image, drawable):
//     "vemo-hough-ellipse-paths" with those and the Sobel threshold only.

#include <libgimp/gimp.h>

#include <cstring>

namespace {

struct short_call {
    const char* name;      // registered here
    const char* target;    // called
    int n_own;             // parameters this procedure takes (a prefix of `own_args`)
    int n_passed;          // parameters passed on: its own, then Sobel thresholds of 100
};
constexpr short_call calls[] = {
    {"test-vemo-short-call", "vemo-hough-ellipse", 2, 2},
    {"test-vemo-short-call-paths", "vemo-hough-ellipse-paths", 3, 4},
};

GimpParamDef own_args[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("Run mode")},
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Image passed on")},
    {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Drawable passed on")},
};
GimpParamDef return_args[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("status"), const_cast<gchar*>("Status of the short call")},
};

void query() {
    for (const short_call& c : calls)
        gimp_install_procedure(c.name, "Short call", "Calls a procedure of the plug-in with too few parameters",
                               "tests", "tests", "2008", nullptr, "", GIMP_PLUGIN, c.n_own,
                               G_N_ELEMENTS(return_args), own_args, return_args);
}

void run(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
         GimpParam** return_vals) {
    static GimpParam values[2];
    *n_return_vals = G_N_ELEMENTS(values);
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    values[1].type = GIMP_PDB_INT32;
    values[1].data.d_int32 = -1;

    const short_call* c = nullptr;
    for (const short_call& k : calls)
        if (std::strcmp(name, k.name) == 0) c = &k;
    if (c == nullptr || n_params < c->n_own) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }

    GimpParam call[4];
    for (int i = 0; i < c->n_passed; ++i) {
        if (i < c->n_own) {
            call[i] = param[i];
        } else {
            call[i].type = GIMP_PDB_INT32;
            call[i].data.d_int32 = 100;
        }
    }
    gint n_called = 0;
    GimpParam* called = gimp_run_procedure2(c->target, &n_called, c->n_passed, call);
    if (n_called > 0 && called[0].type == GIMP_PDB_STATUS) values[1].data.d_int32 = called[0].data.d_status;
    gimp_destroy_params(called, n_called);
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

int main(int argc, char* argv[]) { return gimp_main(&PLUG_IN_INFO, argc, argv); }
