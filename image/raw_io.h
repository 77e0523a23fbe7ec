#pragma once
// Row-indexed images and their transfer to and from the host's drawable.
//
// An image of R rows and C columns is addressed image[r][c] from 0, with one
// spare row (r = R) and one spare column (c = C) that are allocated but never
// transferred. The rows live in one contiguous block behind the row table.
// An image does not know its own size for the detector: callers pass nlig
// and ncol, as everywhere in the detection.
//
// An image may also be rows lent by the host (the drawable's own, where it
// holds them in memory): the same row table over memory it does not own,
// without the spare row and column, which nothing reads or transfers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/hote.h"

namespace hough {

template <typename T>
class image {
public:
    image() = default;
    // R + 1 rows of C + 1 elements. Throws std::bad_alloc (or
    // std::length_error for a size that cannot even be expressed).
    image(int R, int C);

    // Rows lent from elsewhere: lignes[0 .. R-1], each of at least C
    // elements, owned by whoever lent them.
    image(std::unique_ptr<T*[]> lignes, int R, int C);

    image(image&&) noexcept = default;
    image& operator=(image&&) noexcept = default;
    image(const image&) = delete;
    image& operator=(const image&) = delete;

    T* operator[](int r) { return lignes_[static_cast<std::size_t>(r)]; }
    const T* operator[](int r) const { return lignes_[static_cast<std::size_t>(r)]; }

    bool vide() const { return hauteur_ == 0; }
    // Allocated shape, spare row and column included (R x C for lent rows).
    int lignes_allouees() const { return hauteur_; }
    int colonnes_allouees() const { return largeur_; }

private:
    std::unique_ptr<T[]> bloc_;
    std::unique_ptr<T*[]> lignes_;
    int hauteur_ = 0, largeur_ = 0;
};

using image_nb = image<std::uint8_t>;
using image_float = image<float>;

image_nb alloue_image(int R, int C);
image_float alloue_image_float(int R, int C);

// Reads the nlig x ncol rectangle at (x, y) of the drawable into rows
// 0..nlig-1, columns 0..ncol-1; one host row read per image row. Returns 1.
int charge_raw_nb(image_nb& ima, int nlig, int ncol, int x, int y, hote& h);

// Writes rows 0..nlig-1, columns 0..ncol-1 into the drawable's shadow at
// (x, y); one host row write per image row. The caller commits. Returns 1.
int ecriture_raw_nb(const image_nb& ima, int nlig, int ncol, int x, int y, hote& h);

// For a host that lends the rectangle's rows (hote::lends_rows): the nlig x ncol
// rectangle at (x, y) as an image over the drawable's rows, instead of the
// copy charge_raw_nb makes. Only to be read, and only until the next commit.
image_nb lit_en_place(int nlig, int ncol, int x, int y, hote& h);

// The same rectangle of the drawable's shadow, as an image to be filled
// where it lies: every pixel of it must be written before the caller
// commits, which then stands for ecriture_raw_nb and needs no copy.
image_nb ecrit_en_place(int nlig, int ncol, int x, int y, hote& h);

}  // namespace hough
