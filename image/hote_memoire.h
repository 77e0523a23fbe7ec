#pragma once
// An in-memory host: a grey (or multi-channel) drawable with a selection
// rectangle, a shadow copy and a record of everything the detector asked for.
// The command line runs the detector through it, and the tests look at it.
//
// It behaves like the plug-in library's drawable: reads see the committed
// pixels, writes go to the shadow, and commit() copies the written rectangle
// of the shadow into the drawable as one undo step. A copy of the whole
// drawable at each commit is kept only when asked for (keep_snapshots), so
// a host that reads only the final pixels pays for no copy.
//
// The shadow costs nothing until the first write, and is never filled from
// the drawable ahead of it: a row of the shadow is only what was written
// into it since it last matched the drawable, and a row the writes leave in
// part is first taken from the drawable. A commit of the whole drawable
// after every row was written swaps the two buffers instead of copying one
// into the other.
//
// A grey drawable lends the rows of a rectangle inside it: the detector reads the committed ones and
// fills the shadow's in place, each lent row counted as a row read or
// written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/hote.h"

namespace hough {

class hote_memoire : public hote {
public:
    // width x height pixels of `channels` bytes; `pixels` row-major.
    hote_memoire(int width, int height, std::vector<std::uint8_t> pixels, int channels = 1);

    // The selection's bounding rectangle; the whole drawable by default.
    void set_selection(rectangle r) { selection_ = r; }

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    std::uint8_t pixel(int x, int y) const;

    // Whether each commit keeps a snapshot of the whole drawable; off at first.
    // Only the first `at_most` commits keep one: a host that needs only the
    // edge map pays for one copy.
    void keep_snapshots(bool on, std::size_t at_most = SIZE_MAX) {
        keep_snapshots_ = on;
        max_snapshots_ = at_most;
    }

    // One snapshot of the whole drawable per commit made while snapshots were
    // kept, in order (the undo steps).
    const std::vector<std::vector<std::uint8_t>>& commits() const {
        fige();
        return commits_;
    }
    // The pixels and the snapshots handed over to a host done with the
    // drawable, which is left empty, rather than copied.
    std::vector<std::uint8_t> take_pixels() {
        fige();
        return std::move(pixels_);
    }
    std::vector<std::vector<std::uint8_t>> take_commits() {
        fige();
        return std::move(commits_);
    }
    // The rectangle of every commit, in order, snapshots kept or not.
    const std::vector<rectangle>& commit_rects() const { return commit_rects_; }
    const std::vector<double>& progress() const { return progress_; }
    const std::vector<std::string>& messages() const { return messages_; }
    int rows_read() const { return rows_read_; }
    int rows_written() const { return rows_written_; }

    rectangle mask_bounds() override { return selection_; }
    int bpp() override { return channels_; }
    void init_read(int x, int y, int width, int height) override;
    void get_row(std::uint8_t* dest, int x, int y, int width) override;
    void init_write(int x, int y, int width, int height) override;
    void set_row(const std::uint8_t* src, int x, int y, int width) override;
    void commit(int x, int y, int width, int height) override;
    bool lends_rows(const rectangle& r) const override;
    const std::uint8_t* row_to_read(int x, int y, int width) override;
    std::uint8_t* row_to_write(int x, int y, int width) override;
    void progress_update(double value) override { progress_.push_back(value); }
    void log_message(const std::string& text) override { messages_.push_back(text); }

private:
    bool inside(const rectangle& region, int x, int y, int width) const;

    // Row y of the shadow is ready for a write of [x, x + width).
    void prepare_shadow_row(int x, int y, int width);

    int width_, height_, channels_;
    std::vector<std::uint8_t> pixels_;
    // Allocated at the first write; row y holds written pixels only where
    // written_[y] is set, and stands for the drawable's row elsewhere.
    std::vector<std::uint8_t> shadow_;
    std::vector<bool> written_;
    int rows_to_write_ = 0;  // rows not yet written since the shadow last matched
    rectangle selection_;
    rectangle read_region_, write_region_;
    // The last snapshot may be owed rather than copied: its slot stays empty
    // while the drawable still holds it. A commit that swaps the buffers
    // leaves it whole in the shadow, which then becomes the snapshot as it
    // is; anything else that would change it, or a look at the snapshots,
    // copies it first (fige).
    void fige() const;
    mutable std::vector<std::vector<std::uint8_t>> commits_;
    mutable std::size_t du_ = SIZE_MAX;  // the owed snapshot's slot, if any
    std::vector<rectangle> commit_rects_;
    std::vector<double> progress_;
    std::vector<std::string> messages_;
    int rows_read_ = 0, rows_written_ = 0;
    bool keep_snapshots_ = false;
    std::size_t max_snapshots_ = SIZE_MAX;
};

}  // namespace hough
