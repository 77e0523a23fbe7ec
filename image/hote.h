#pragma once
// The one door between the detector and the application that holds the image.
//
// Each call maps onto one host call of the plug-in library, so that the
// libgimp implementation is a thin shell and the in-memory one (command line,
// tests) behaves the same way:
//
//   mask_bounds      gimp_drawable_mask_bounds
//   bpp              gimp_drawable_bpp
//   init_read        gimp_pixel_rgn_init (dirty FALSE, shadow FALSE)
//   get_row          gimp_pixel_rgn_get_row on the read region
//   init_write       gimp_pixel_rgn_init (dirty TRUE, shadow TRUE)
//   set_row          gimp_pixel_rgn_set_row on the write region (shadow tiles)
//   commit           gimp_drawable_flush, gimp_drawable_merge_shadow (undo on),
//                    gimp_drawable_update of the rectangle: one undo step
//   progress_update  gimp_progress_update
//   log_message      g_log (no domain, G_LOG_LEVEL_MESSAGE)
//
// A host that holds the drawable in memory may also lend its rows
// (lends_rows, row_to_read, row_to_write), which libgimp has no call for:
// the detector then reads and writes them where they lie instead of copying
// the rectangle into images of its own and back.

#include <cstdint>
#include <string>

namespace hough {

// A rectangle of the drawable, x2 and y2 exclusive.
struct rectangle {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class hote {
public:
    virtual ~hote() = default;

    virtual rectangle mask_bounds() = 0;
    virtual int bpp() = 0;

    virtual void init_read(int x, int y, int width, int height) = 0;
    virtual void get_row(std::uint8_t* dest, int x, int y, int width) = 0;

    virtual void init_write(int x, int y, int width, int height) = 0;
    virtual void set_row(const std::uint8_t* src, int x, int y, int width) = 0;

    virtual void commit(int x, int y, int width, int height) = 0;

    // Whether the two calls below lend the rows of the rectangle r; a host
    // that only copies keeps these defaults.
    virtual bool lends_rows(const rectangle&) const { return false; }
    // The committed pixels of row y from column x, to be read only: what
    // get_row would copy (after init_read). Valid until the next commit.
    virtual const std::uint8_t* row_to_read(int, int, int) { return nullptr; }
    // Row y of the shadow from column x, for the caller to fill before the
    // next commit: it stands for that row's set_row (after init_write).
    // Valid until the next commit.
    virtual std::uint8_t* row_to_write(int, int, int) { return nullptr; }

    virtual void progress_update(double value) = 0;
    virtual void log_message(const std::string& text) = 0;
};

}  // namespace hough
