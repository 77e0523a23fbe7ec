#pragma once
// The detector's host over libgimp: every method is the one libgimp call
// that image/hote.h names for it, on the drawable of the current run.

#include <libgimp/gimp.h>

#include "image/hote.h"

namespace hough_plugin {

class hote_gimp final : public hough::hote {
public:
    // The drawable stays owned by the caller (run detaches it).
    explicit hote_gimp(GimpDrawable& drawable) : drawable_(drawable) {}

    hough::rectangle mask_bounds() override;
    int bpp() override;

    void init_read(int x, int y, int width, int height) override;
    void get_row(std::uint8_t* dest, int x, int y, int width) override;

    void init_write(int x, int y, int width, int height) override;
    void set_row(const std::uint8_t* src, int x, int y, int width) override;

    void commit(int x, int y, int width, int height) override;

    void progress_update(double value) override;
    void log_message(const std::string& text) override;

private:
    gint32 id() const { return drawable_.drawable_id; }

    GimpDrawable& drawable_;
    GimpPixelRgn read_{};   // the drawable's own tiles, nothing marked changed
    GimpPixelRgn write_{};  // the shadow tiles, visible only after commit
};

}  // namespace hough_plugin
