/* The floor of the plug-in's transfers inside GIMP: a plug-in that makes
 * the very transfers of a detection and nothing else. It reads the
 * selection's bounding rectangle row by row, then writes it twice through
 * the shadow tiles, each write flushed, merged as one undo step and updated,
 * with the same tile cache as the detector's host (a row of tiles for the
 * region read and one for the shadow written). Built and installed into a
 * scratch profile by bench/gimp_timing.sh; never installed for users.
 *
 * Procedure "hough-bench-floor": run mode, image, drawable. */

#include <libgimp/gimp.h>
#include <stdlib.h>

static void query(void);
static void run(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
                GimpParam** return_vals);

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

MAIN()

static void query(void) {
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode"},
        {GIMP_PDB_IMAGE, "image", "Input image"},
        {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
    };
    gimp_install_procedure("hough-bench-floor", "Transfers only", "Reads the rectangle once and writes it twice",
                           "bench", "bench", "2026", NULL, "GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(args), 0, args, NULL);
}

static void cache_tile_rows(int x, int width) {
    const int tw = (int)gimp_tile_width();
    gimp_tile_cache_ntiles((gulong)(2 * ((x + width - 1) / tw - x / tw + 1)));
}

static void write_once(GimpDrawable* d, const guchar* pixels, int x1, int y1, int w, int h) {
    GimpPixelRgn rgn;
    cache_tile_rows(x1, w);
    gimp_pixel_rgn_init(&rgn, d, x1, y1, w, h, TRUE, TRUE);
    for (int y = 0; y < h; ++y) gimp_pixel_rgn_set_row(&rgn, pixels + (size_t)y * w, x1, y1 + y, w);
    gimp_drawable_flush(d);
    gimp_drawable_merge_shadow(d->drawable_id, TRUE);
    gimp_drawable_update(d->drawable_id, x1, y1, w, h);
}

static void run(const gchar* name, gint n_params, const GimpParam* param, gint* n_return_vals,
                GimpParam** return_vals) {
    static GimpParam values[1];
    (void)name;
    (void)n_params;
    *n_return_vals = 1;
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_SUCCESS;

    GimpDrawable* d = gimp_drawable_get(param[2].data.d_drawable);
    gint x1, y1, x2, y2;
    gimp_drawable_mask_bounds(d->drawable_id, &x1, &y1, &x2, &y2);
    const int w = x2 - x1, h = y2 - y1;
    guchar* pixels = g_malloc((size_t)w * (size_t)h);

    GimpPixelRgn rgn;
    cache_tile_rows(x1, w);
    gimp_pixel_rgn_init(&rgn, d, x1, y1, w, h, FALSE, FALSE);
    for (int y = 0; y < h; ++y) gimp_pixel_rgn_get_row(&rgn, pixels + (size_t)y * w, x1, y1 + y, w);
    gimp_progress_update(0.1);
    write_once(d, pixels, x1, y1, w, h);
    gimp_progress_update(0.2);
    write_once(d, pixels, x1, y1, w, h);
    gimp_progress_update(1.0);

    g_free(pixels);
    gimp_drawable_detach(d);
}
