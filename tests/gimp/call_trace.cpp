// Preloaded (LD_PRELOAD) into GIMP and every plug-in it starts: in the
// process of "vemo-hough-ellipse" only, it writes one line per libgimp call
// of the detector's host and of the run's ending into the file named by
// HOUGH_CALL_TRACE, then hands the call on to libgimp. That shows what the
// host is asked to do, which Script-Fu cannot see: the two shadow merges
// with undo (two undo steps), the pixel-region flags, one row call per row,
// progress, redraw, stored data and the detach; for the paths procedure,
// its progress texts, undo group and paths.

#include <dlfcn.h>
#include <errno.h>

#include <libgimp/gimp.h>

#include <cstdio>
#include <cstring>

namespace {

bool traced() { return std::strcmp(program_invocation_short_name, "vemo-hough-ellipse") == 0; }

void trace(const char* format, ...) G_GNUC_PRINTF(1, 2);
void trace(const char* format, ...) {
    if (!traced()) return;
    const char* path = g_getenv("HOUGH_CALL_TRACE");
    std::FILE* out = path ? std::fopen(path, "a") : nullptr;
    if (!out) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
    std::fclose(out);
}

// The next definition of `name`, libgimp's own.
template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void gimp_pixel_rgn_init(GimpPixelRgn* pr, GimpDrawable* drawable, gint x, gint y, gint width,
                         gint height, gint dirty, gint shadow) {
    trace("pixel_rgn_init %d,%d %dx%d dirty=%d shadow=%d", x, y, width, height, dirty, shadow);
    real<decltype(&gimp_pixel_rgn_init)>("gimp_pixel_rgn_init")(pr, drawable, x, y, width, height,
                                                                dirty, shadow);
}

void gimp_pixel_rgn_get_row(GimpPixelRgn* pr, guchar* buf, gint x, gint y, gint width) {
    trace("get_row %d,%d %d", x, y, width);
    real<decltype(&gimp_pixel_rgn_get_row)>("gimp_pixel_rgn_get_row")(pr, buf, x, y, width);
}

void gimp_pixel_rgn_set_row(GimpPixelRgn* pr, const guchar* buf, gint x, gint y, gint width) {
    trace("set_row %d,%d %d", x, y, width);
    real<decltype(&gimp_pixel_rgn_set_row)>("gimp_pixel_rgn_set_row")(pr, buf, x, y, width);
}

void gimp_drawable_flush(GimpDrawable* drawable) {
    trace("drawable_flush");
    real<decltype(&gimp_drawable_flush)>("gimp_drawable_flush")(drawable);
}

gboolean gimp_drawable_merge_shadow(gint32 drawable_ID, gboolean undo) {
    trace("merge_shadow undo=%d", undo);
    return real<decltype(&gimp_drawable_merge_shadow)>("gimp_drawable_merge_shadow")(drawable_ID, undo);
}

gboolean gimp_drawable_update(gint32 drawable_ID, gint x, gint y, gint width, gint height) {
    trace("drawable_update %d,%d %dx%d", x, y, width, height);
    return real<decltype(&gimp_drawable_update)>("gimp_drawable_update")(drawable_ID, x, y, width, height);
}

gboolean gimp_progress_update(gdouble percentage) {
    trace("progress %g", percentage);
    return real<decltype(&gimp_progress_update)>("gimp_progress_update")(percentage);
}

gboolean gimp_displays_flush(void) {
    trace("displays_flush");
    return real<decltype(&gimp_displays_flush)>("gimp_displays_flush")();
}

gboolean gimp_procedural_db_set_data(const gchar* identifier, gconstpointer data, guint32 bytes) {
    trace("set_data %s %u", identifier, bytes);
    return real<decltype(&gimp_procedural_db_set_data)>("gimp_procedural_db_set_data")(identifier, data,
                                                                                      bytes);
}

gboolean gimp_progress_init(const gchar* message) {
    trace("progress_init %s", message);
    return real<decltype(&gimp_progress_init)>("gimp_progress_init")(message);
}

gboolean gimp_progress_set_text(const gchar* message) {
    trace("progress_text %s", message);
    return real<decltype(&gimp_progress_set_text)>("gimp_progress_set_text")(message);
}

gboolean gimp_image_undo_group_start(gint32 image_ID) {
    trace("undo_group_start");
    return real<decltype(&gimp_image_undo_group_start)>("gimp_image_undo_group_start")(image_ID);
}

gboolean gimp_image_undo_group_end(gint32 image_ID) {
    trace("undo_group_end");
    return real<decltype(&gimp_image_undo_group_end)>("gimp_image_undo_group_end")(image_ID);
}

gint32 gimp_vectors_new(gint32 image_ID, const gchar* name) {
    trace("vectors_new %s", name);
    return real<decltype(&gimp_vectors_new)>("gimp_vectors_new")(image_ID, name);
}

void gimp_drawable_detach(GimpDrawable* drawable) {
    trace("drawable_detach");
    real<decltype(&gimp_drawable_detach)>("gimp_drawable_detach")(drawable);
}

}  // extern "C"
