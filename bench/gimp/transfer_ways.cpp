// A plug-in of the benchmarks only, never installed by the package: the
// detection's host transfers made each of the ways libgimp 2.10 offers, so
// that they can be compared with the row transfer the plug-in makes (and
// bench/gimp_floor.c times alone). One procedure, "vemo-bench-transfer" (run
// mode, image, drawable, method), reads the selection's bounding rectangle
// once and writes it back twice, each write going to the shadow tiles and
// merged as one undo step, and prints each step's wall time on the standard
// error stream ("step <name> <seconds> <calls>"). The methods:
//
//   0  stamp: no transfer, only "stamp <seconds>" of the monotonic clock
//      (a mark between two steps of a Script-Fu session)
//   1  rows: a pixel region, one row call per row, a row of tiles cached
//      (the plug-in's own transfer)
//   2  rect: one rectangle call for the whole of it, every tile cached
//   3  tiles: gimp_pixel_rgns_register, one tile at a time
//   4  gegl: the drawable's GEGL buffer and its shadow buffer
//   5  rows, the second write-back only: the detector's rows, without the
//      read and the edge map
//   6  rows, with every tile of the rectangle cached
//   7  rows, each shadow merged without an undo step: what the undo costs

#define GIMP_DISABLE_DEPRECATION_WARNINGS
#include <libgimp/gimp.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The wall time of each step; consecutive calls of one step add up.
class step_timing {
public:
    template <typename F>
    void time(const char* label, F&& f) {
        const auto start = clock::now();
        f();
        const double s = std::chrono::duration<double>(clock::now() - start).count();
        if (steps_.empty() || steps_.back().label != label) steps_.push_back({label, 0, 0});
        steps_.back().seconds += s;
        ++steps_.back().calls;
    }
    void print(std::FILE* out) const {
        double total = 0;
        for (const entry& e : steps_) {
            std::fprintf(out, "step %-14s %8.4f %6ld\n", e.label.c_str(), e.seconds, e.calls);
            total += e.seconds;
        }
        std::fprintf(out, "step %-14s %8.4f\n", "total", total);
    }

private:
    using clock = std::chrono::steady_clock;
    struct entry {
        std::string label;
        double seconds;
        long calls;
    };
    std::vector<entry> steps_;
};

struct box {
    int x = 0, y = 0, w = 0, h = 0;
};

void cache_tiles(int tiles) { gimp_tile_cache_ntiles(static_cast<gulong>(tiles)); }

int tiles_across(int x, int w) {
    const int tw = static_cast<int>(gimp_tile_width());
    return (x + w - 1) / tw - x / tw + 1;
}

void commit(step_timing& t, GimpDrawable* d, const box& b, bool undo = true) {
    t.time("flush", [&] { gimp_drawable_flush(d); });
    t.time(undo ? "merge shadow" : "merge, no undo", [&] { gimp_drawable_merge_shadow(d->drawable_id, undo); });
    t.time("update", [&] { gimp_drawable_update(d->drawable_id, b.x, b.y, b.w, b.h); });
}

int tiles_in(const box& b) {
    const int th = static_cast<int>(gimp_tile_height());
    return tiles_across(b.x, b.w) * ((b.y + b.h - 1) / th - b.y / th + 1);
}

void by_rows(step_timing& t, GimpDrawable* d, const box& b, std::vector<guchar>& px, bool read, bool all,
             bool undo = true) {
    GimpPixelRgn rgn;
    const int across = all ? tiles_in(b) : tiles_across(b.x, b.w);
    if (read) {
        cache_tiles(2 * across);
        gimp_pixel_rgn_init(&rgn, d, b.x, b.y, b.w, b.h, FALSE, FALSE);
        for (int r = 0; r < b.h; ++r)
            t.time("read rows", [&] { gimp_pixel_rgn_get_row(&rgn, &px[std::size_t(r) * b.w], b.x, b.y + r, b.w); });
    }
    for (int pass = read ? 0 : 1; pass < 2; ++pass) {
        cache_tiles(2 * across);
        gimp_pixel_rgn_init(&rgn, d, b.x, b.y, b.w, b.h, TRUE, TRUE);
        for (int r = 0; r < b.h; ++r)
            t.time("write rows", [&] { gimp_pixel_rgn_set_row(&rgn, &px[std::size_t(r) * b.w], b.x, b.y + r, b.w); });
        commit(t, d, b, undo);
    }
}

void by_rect(step_timing& t, GimpDrawable* d, const box& b, std::vector<guchar>& px) {
    GimpPixelRgn rgn;
    cache_tiles(tiles_in(b));
    gimp_pixel_rgn_init(&rgn, d, b.x, b.y, b.w, b.h, FALSE, FALSE);
    t.time("read rect", [&] { gimp_pixel_rgn_get_rect(&rgn, px.data(), b.x, b.y, b.w, b.h); });
    for (int pass = 0; pass < 2; ++pass) {
        gimp_pixel_rgn_init(&rgn, d, b.x, b.y, b.w, b.h, TRUE, TRUE);
        t.time("write rect", [&] { gimp_pixel_rgn_set_rect(&rgn, px.data(), b.x, b.y, b.w, b.h); });
        commit(t, d, b);
    }
}

// Each tile of the region in turn, copied to or from the image's rows.
void tile_copy(GimpPixelRgn& rgn, std::vector<guchar>& px, const box& b, bool to_image) {
    for (int r = 0; r < static_cast<int>(rgn.h); ++r) {
        guchar* tile_row = rgn.data + std::size_t(r) * rgn.rowstride;
        guchar* image_row = &px[std::size_t(int(rgn.y) - b.y + r) * b.w + (int(rgn.x) - b.x)];
        if (to_image)
            std::copy(tile_row, tile_row + rgn.w, image_row);
        else
            std::copy(image_row, image_row + rgn.w, tile_row);
    }
}

void by_tiles(step_timing& t, GimpDrawable* d, const box& b, std::vector<guchar>& px) {
    GimpPixelRgn rgn;
    cache_tiles(1);
    gimp_pixel_rgn_init(&rgn, d, b.x, b.y, b.w, b.h, FALSE, FALSE);
    t.time("read tiles", [&] {
        for (gpointer it = gimp_pixel_rgns_register(1, &rgn); it; it = gimp_pixel_rgns_process(it))
            tile_copy(rgn, px, b, true);
    });
    for (int pass = 0; pass < 2; ++pass) {
        gimp_pixel_rgn_init(&rgn, d, b.x, b.y, b.w, b.h, TRUE, TRUE);
        t.time("write tiles", [&] {
            for (gpointer it = gimp_pixel_rgns_register(1, &rgn); it; it = gimp_pixel_rgns_process(it))
                tile_copy(rgn, px, b, false);
        });
        commit(t, d, b);
    }
}

void by_gegl(step_timing& t, GimpDrawable* d, const box& b, std::vector<guchar>& px) {
    // GEGL's own start (its modules loaded) is a step of its own; the
    // drawable's format needs it.
    t.time("gegl_init", [&] { gegl_init(nullptr, nullptr); });
    const gint32 id = d->drawable_id;
    const Babl* format = gimp_drawable_get_format(id);
    const GeglRectangle rect = {b.x, b.y, b.w, b.h};
    t.time("read gegl", [&] {
        GeglBuffer* in = gimp_drawable_get_buffer(id);
        gegl_buffer_get(in, &rect, 1.0, format, px.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
        g_object_unref(in);
    });
    for (int pass = 0; pass < 2; ++pass) {
        t.time("write gegl", [&] {
            GeglBuffer* out = gimp_drawable_get_shadow_buffer(id);
            gegl_buffer_set(out, &rect, 0, format, px.data(), GEGL_AUTO_ROWSTRIDE);
            gegl_buffer_flush(out);
            g_object_unref(out);
        });
        t.time("merge shadow", [&] { gimp_drawable_merge_shadow(id, TRUE); });
        t.time("update", [&] { gimp_drawable_update(id, b.x, b.y, b.w, b.h); });
    }
}

void query() {
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("The run mode")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
        {GIMP_PDB_INT32, const_cast<gchar*>("method"), const_cast<gchar*>("0 stamp, 1 rows, 2 rect, 3 tiles, 4 gegl, 5 last write, 6 rows all cached, 7 rows no undo")},
    };
    gimp_install_procedure("vemo-bench-transfer", "Host transfers without detection", "Benchmark only",
                           "bench", "bench", "2026", nullptr, "GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(args), 0,
                           args, nullptr);
}

void run(const gchar*, gint n_params, const GimpParam* param, gint* n_return, GimpParam** ret) {
    static GimpParam values[1];
    *n_return = 1;
    *ret = values;
    values[0].type = GIMP_PDB_STATUS;
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
    if (n_params < 4) return;
    const int method = param[3].data.d_int32;
    if (method == 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "stamp %.6f\n", double(now.tv_sec) + now.tv_nsec * 1e-9);
        values[0].data.d_status = GIMP_PDB_SUCCESS;
        return;
    }
    GimpDrawable* d = gimp_drawable_get(param[2].data.d_drawable);
    if (!d) return;
    box b;
    int x2 = 0, y2 = 0;
    gimp_drawable_mask_bounds(d->drawable_id, &b.x, &b.y, &x2, &y2);
    b.w = x2 - b.x;
    b.h = y2 - b.y;
    std::vector<guchar> px(std::size_t(b.w) * b.h);
    step_timing t;
    switch (method) {
    case 1: by_rows(t, d, b, px, true, false); break;
    case 2: by_rect(t, d, b, px); break;
    case 3: by_tiles(t, d, b, px); break;
    case 4: by_gegl(t, d, b, px); break;
    case 5: by_rows(t, d, b, px, false, false); break;
    case 6: by_rows(t, d, b, px, true, true); break;
    case 7: by_rows(t, d, b, px, true, false, false); break;
    default: break;
    }
    t.print(stderr);
    gimp_drawable_detach(d);
    values[0].data.d_status = GIMP_PDB_SUCCESS;
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

int main(int argc, char* argv[]) { return gimp_main(&PLUG_IN_INFO, argc, argv); }
