#pragma once
// The detector's host over libgimp: every method is the one libgimp call
// that image/hote.h names for it, on the drawable of the current run.

#include <libgimp/gimp.h>

#include <chrono>

#include "image/hote.h"

namespace hough_plugin {

class hote_gimp final : public hough::hote {
public:
    // The drawable stays owned by the caller (run detaches it). With
    // HOUGH_GIMP_TIMING set in the environment, the host times each of its
    // transfers and writes the figures to the standard error stream when it
    // goes, after the console account.
    explicit hote_gimp(GimpDrawable& drawable);
    ~hote_gimp() override;
    hote_gimp(const hote_gimp&) = delete;
    hote_gimp& operator=(const hote_gimp&) = delete;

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

    // The timed steps: the read, each write's rows, and each commit's
    // flush, shadow merge (with its undo step) and update; the progress
    // calls apart.
    enum etape { lecture, lignes_1, lignes_2, envoi_1, envoi_2, fusion_1, fusion_2, mise_a_jour_1, mise_a_jour_2, etapes };
    using horloge = std::chrono::steady_clock;
    struct chrono_etape;
    bool minute_ = false;
    int ecritures_ = 0;  // the writes begun, the commits made
    int commits_ = 0;
    double ms_[etapes] = {};
    double progres_ms_ = 0;  // all the progress calls together
    horloge::time_point debut_;
};

}  // namespace hough_plugin
