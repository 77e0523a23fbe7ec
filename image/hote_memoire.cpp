#include "image/hote_memoire.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hough {

hote_memoire::hote_memoire(int width, int height, std::vector<std::uint8_t> pixels, int channels)
    : width_(width), height_(height), channels_(channels), pixels_(std::move(pixels)),
      selection_{0, 0, width, height} {
    if (width < 0 || height < 0 || channels < 1 ||
        pixels_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(channels))
        throw std::invalid_argument("hote_memoire: pixel buffer does not match its size");
}

std::uint8_t hote_memoire::pixel(int x, int y) const {
    return pixels_[(static_cast<std::size_t>(y) * width_ + x) * channels_];
}

// A row transfer must stay inside the region it was opened for, and inside
// the drawable; the plug-in library would read or write garbage otherwise.
bool hote_memoire::inside(const rectangle& region, int x, int y, int width) const {
    return x >= region.x1 && x + width <= region.x2 && y >= region.y1 && y < region.y2 &&
           x >= 0 && x + width <= width_ && y >= 0 && y < height_;
}

void hote_memoire::init_read(int x, int y, int width, int height) {
    read_region_ = {x, y, x + width, y + height};
}

void hote_memoire::get_row(std::uint8_t* dest, int x, int y, int width) {
    if (!inside(read_region_, x, y, width)) throw std::out_of_range("get_row outside the region");
    const std::size_t n = static_cast<std::size_t>(width) * channels_;
    std::memcpy(dest, &pixels_[(static_cast<std::size_t>(y) * width_ + x) * channels_], n);
    ++rows_read_;
}

bool hote_memoire::lends_rows(const rectangle& r) const {
    return channels_ == 1 && r.x1 >= 0 && r.y1 >= 0 && r.x1 < r.x2 && r.y1 < r.y2 && r.x2 <= width_ &&
           r.y2 <= height_;
}

const std::uint8_t* hote_memoire::row_to_read(int x, int y, int width) {
    if (!inside(read_region_, x, y, width)) throw std::out_of_range("row_to_read outside the region");
    ++rows_read_;
    return &pixels_[(static_cast<std::size_t>(y) * width_ + x) * channels_];
}

void hote_memoire::init_write(int x, int y, int width, int height) {
    write_region_ = {x, y, x + width, y + height};
}

void hote_memoire::prepare_shadow_row(int x, int y, int width) {
    const std::size_t row = static_cast<std::size_t>(width_) * channels_;
    if (shadow_.empty()) {
        shadow_.resize(row * static_cast<std::size_t>(height_));
        written_.assign(static_cast<std::size_t>(height_), false);
        rows_to_write_ = height_;
    }
    if (written_[static_cast<std::size_t>(y)]) return;
    // A row written in part keeps the drawable's pixels elsewhere.
    const std::size_t at = static_cast<std::size_t>(y) * row;
    if (x > 0 || x + width < width_) std::memcpy(&shadow_[at], &pixels_[at], row);
    written_[static_cast<std::size_t>(y)] = true;
    --rows_to_write_;
}

void hote_memoire::set_row(const std::uint8_t* src, int x, int y, int width) {
    if (!inside(write_region_, x, y, width)) throw std::out_of_range("set_row outside the region");
    prepare_shadow_row(x, y, width);
    const std::size_t n = static_cast<std::size_t>(width) * channels_;
    std::memcpy(&shadow_[(static_cast<std::size_t>(y) * width_ + x) * channels_], src, n);
    ++rows_written_;
}

std::uint8_t* hote_memoire::row_to_write(int x, int y, int width) {
    if (!inside(write_region_, x, y, width)) throw std::out_of_range("row_to_write outside the region");
    prepare_shadow_row(x, y, width);
    ++rows_written_;
    return &shadow_[(static_cast<std::size_t>(y) * width_ + x) * channels_];
}

void hote_memoire::commit(int x, int y, int width, int height) {
    // Merge the shadow into the drawable over the updated rectangle; a row
    // never written stands for the drawable's already.
    const int x1 = std::max(x, 0), y1 = std::max(y, 0);
    const int x2 = std::min(x + width, width_), y2 = std::min(y + height, height_);
    const std::size_t row = static_cast<std::size_t>(width_) * channels_;
    if (!shadow_.empty() && rows_to_write_ == 0 && x1 == 0 && y1 == 0 && x2 == width_ && y2 == height_) {
        // The shadow holds the whole new drawable: it becomes the drawable,
        // and the old pixels the next shadow, each row written before read.
        pixels_.swap(shadow_);
        written_.assign(written_.size(), false);
        rows_to_write_ = height_;
        if (du_ != SIZE_MAX) {
            // The owed snapshot is the old drawable, now whole in the
            // shadow: it is taken as it is, and a later write makes a new
            // shadow.
            commits_[du_] = std::move(shadow_);
            shadow_.clear();
            du_ = SIZE_MAX;
        }
    } else if (!shadow_.empty()) {
        fige();
        for (int yy = y1; yy < y2; ++yy) {
            if (!written_[static_cast<std::size_t>(yy)]) continue;
            const std::size_t off = static_cast<std::size_t>(yy) * row + static_cast<std::size_t>(x1) * channels_;
            const std::size_t n = static_cast<std::size_t>(std::max(0, x2 - x1)) * channels_;
            std::memcpy(&pixels_[off], &shadow_[off], n);
        }
    }
    if (keep_snapshots_ && commits_.size() < max_snapshots_) {
        fige();
        commits_.emplace_back();
        du_ = commits_.size() - 1;
    }
    commit_rects_.push_back({x, y, x + width, y + height});
}

void hote_memoire::fige() const {
    if (du_ == SIZE_MAX) return;
    commits_[du_] = pixels_;
    du_ = SIZE_MAX;
}

}  // namespace hough
