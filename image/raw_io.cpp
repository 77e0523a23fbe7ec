#include "image/raw_io.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace hough {

namespace {

// n elements, not initialised: every user of an image fills what it reads
// (the spare row and column are never read), so clearing a block that is
// about to be overwritten would only cost a pass over it. The non-throwing
// request turns a refusal into std::bad_alloc here, which also holds under
// AddressSanitizer (whose throwing operator new aborts the process instead
// of throwing).
template <typename U>
std::unique_ptr<U[]> alloue_bloc(std::size_t n) {
    std::unique_ptr<U[]> p(new (std::nothrow) U[n]);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

template <typename T>
image<T>::image(int R, int C) {
    if (R < 0 || C < 0) throw std::length_error("negative image size");
    const std::size_t rows = static_cast<std::size_t>(R) + 1;
    const std::size_t cols = static_cast<std::size_t>(C) + 1;
    if (cols > std::numeric_limits<std::size_t>::max() / sizeof(T) / rows)
        throw std::bad_alloc();
    bloc_ = alloue_bloc<T>(rows * cols);
    lignes_ = alloue_bloc<T*>(rows);
    for (std::size_t r = 0; r < rows; ++r) lignes_[r] = bloc_.get() + r * cols;
    hauteur_ = static_cast<int>(rows);
    largeur_ = static_cast<int>(cols);
}

template <typename T>
image<T>::image(std::unique_ptr<T*[]> lignes, int R, int C)
    : lignes_(std::move(lignes)), hauteur_(R), largeur_(C) {}

template class image<std::uint8_t>;
template class image<float>;

image_nb alloue_image(int R, int C) { return image_nb(R, C); }
image_float alloue_image_float(int R, int C) { return image_float(R, C); }

int charge_raw_nb(image_nb& ima, int nlig, int ncol, int x, int y, hote& h) {
    h.init_read(x, y, ncol, nlig);
    for (int yy = y; yy < y + nlig; ++yy) h.get_row(ima[yy - y], x, yy, ncol);
    return 1;
}

int ecriture_raw_nb(const image_nb& ima, int nlig, int ncol, int x, int y, hote& h) {
    h.init_write(x, y, ncol, nlig);
    for (int yy = y; yy < y + nlig; ++yy) h.set_row(ima[yy - y], x, yy, ncol);
    return 1;
}

image_nb lit_en_place(int nlig, int ncol, int x, int y, hote& h) {
    h.init_read(x, y, ncol, nlig);
    auto lignes = alloue_bloc<std::uint8_t*>(static_cast<std::size_t>(nlig));
    // The rows are only read through this image (the detector takes it as
    // const); image_nb's row table is simply not const.
    for (int r = 0; r < nlig; ++r) lignes[r] = const_cast<std::uint8_t*>(h.row_to_read(x, y + r, ncol));
    return image_nb(std::move(lignes), nlig, ncol);
}

image_nb ecrit_en_place(int nlig, int ncol, int x, int y, hote& h) {
    h.init_write(x, y, ncol, nlig);
    auto lignes = alloue_bloc<std::uint8_t*>(static_cast<std::size_t>(nlig));
    for (int r = 0; r < nlig; ++r) lignes[r] = h.row_to_write(x, y + r, ncol);
    return image_nb(std::move(lignes), nlig, ncol);
}

}  // namespace hough
