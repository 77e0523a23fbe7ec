// A plug-in of the tests only: it calls "vemo-hough-ellipse" with the run
// mode and the image but no drawable, which no script can do (Script-Fu
// checks the argument count itself), and returns the status it got.

#include <libgimp/gimp.h>

namespace {

constexpr char procedure_name[] = "test-vemo-short-call";

GimpParamDef args[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("Run mode")},
    {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Image passed on")},
};
GimpParamDef return_args[] = {
    {GIMP_PDB_INT32, const_cast<gchar*>("status"), const_cast<gchar*>("Status of the short call")},
};

void query() {
    gimp_install_procedure(procedure_name, "Short call", "Calls vemo-hough-ellipse without a drawable",
                           "tests", "tests", "2008", nullptr, "", GIMP_PLUGIN, G_N_ELEMENTS(args),
                           G_N_ELEMENTS(return_args), args, return_args);
}

void run(const gchar*, gint n_params, const GimpParam* param, gint* n_return_vals,
         GimpParam** return_vals) {
    static GimpParam values[2];
    *n_return_vals = G_N_ELEMENTS(values);
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_SUCCESS;
    values[1].type = GIMP_PDB_INT32;
    values[1].data.d_int32 = -1;
    if (n_params < 2) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }

    GimpParam call[2] = {param[0], param[1]};
    gint n_called = 0;
    GimpParam* called = gimp_run_procedure2("vemo-hough-ellipse", &n_called, 2, call);
    if (n_called > 0 && called[0].type == GIMP_PDB_STATUS) values[1].data.d_int32 = called[0].data.d_status;
    gimp_destroy_params(called, n_called);
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

int main(int argc, char* argv[]) { return gimp_main(&PLUG_IN_INFO, argc, argv); }
