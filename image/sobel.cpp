#include "image/sobel.h"

#include <algorithm>
#include <cmath>

// The angle scale of the directions, shared with the rest of the detector
// (image/angles.h, below detect/).
#include "image/angles.h"

namespace hough {

namespace {

void efface(image_float& ima, int nlig, int ncol) {
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) ima[r][c] = 0.0f;
}

// The two masks, summed exactly in integers (-1020..1020). A ring two pixels
// wide keeps H = V = 0, although the masks would reach one pixel further.
void differences(const image_nb& I, image_float& H, image_float& V, int nlig, int ncol) {
    for (int r = 2; r <= nlig - 3; ++r) {
        const std::uint8_t* h = I[r - 1];
        const std::uint8_t* m = I[r];
        const std::uint8_t* b = I[r + 1];
        for (int c = 2; c <= ncol - 3; ++c) {
            const int dh = h[c - 1] + 2 * m[c - 1] + b[c - 1] - h[c + 1] - 2 * m[c + 1] - b[c + 1];
            const int dv = h[c - 1] + 2 * h[c] + h[c + 1] - b[c - 1] - 2 * b[c] - b[c + 1];
            H[r][c] = static_cast<float>(dh);
            V[r][c] = static_cast<float>(dv);
        }
    }
}

// The two masks at one pixel of the range that differences() fills.
void masques(const image_nb& I, int r, int c, int& dh, int& dv) {
    const std::uint8_t* h = I[r - 1];
    const std::uint8_t* m = I[r];
    const std::uint8_t* b = I[r + 1];
    dh = h[c - 1] + 2 * m[c - 1] + b[c - 1] - h[c + 1] - 2 * m[c + 1] - b[c + 1];
    dv = h[c - 1] + 2 * h[c] + h[c + 1] - b[c - 1] - 2 * b[c] - b[c + 1];
}

// The direction (degrees) of the differences (dh, dv), as sobel stores it.
float direction(int dh, int dv) {
    const double h = static_cast<float>(dh);
    const double v = static_cast<float>(dv);
    return static_cast<float>(std::atan2(v, h) / pi_approche * 180.0);
}

// Whether the differences' sum of squares n makes an edge pixel: its
// magnitude, as sobel stores it (the root rounded to float), strictly above
// the threshold. The sum is an exact integer and the magnitude never
// decreases as it grows.
bool au_dessus(int n, double seuil_norme) {
    const float norme = static_cast<float>(std::sqrt(static_cast<double>(n)));
    return static_cast<double>(norme) > seuil_norme;
}

// The masks' sums of squares reach 2 * 1020^2.
constexpr int somme_max = 2 * 1020 * 1020;

// The least sum of squares of an edge pixel: past it every sum makes one,
// below it none does (somme_max + 1 when no sum does). Found once by
// bisection with the very test of sobel, it spares a square root per pixel.
int somme_min_contour(std::int32_t seuilSobel) {
    const double seuil_norme = seuilSobel;
    int lo = 0, hi = somme_max + 1;  // the answer lies in [lo, hi]
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (au_dessus(mid, seuil_norme))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

}  // namespace

void sobel_contours(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, std::vector<float>& directions,
                    int nlig, int ncol) {
    sobel_contours(seuilSobel, ima, cont, directions, nlig, ncol, 0, nlig);
}

void sobel_contours(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, std::vector<float>& directions,
                    int nlig, int ncol, int r0, int r1) {
    const int n0 = somme_min_contour(seuilSobel);
    for (int r = r0; r < r1; ++r) {
        std::uint8_t* out = cont[r];
        std::fill_n(out, std::max(ncol, 0), std::uint8_t{0});
        if (r == 0 || r == nlig - 1 || ncol < 3) continue;  // the outermost ring
        // The second ring keeps both differences at 0, as in sobel.
        const bool lignes_masques = r >= 2 && r <= nlig - 3;
        const int c0 = lignes_masques ? 2 : ncol, c1 = lignes_masques ? ncol - 3 : ncol - 4;
        const std::uint8_t bord = 0 >= n0 ? 255 : 0;
        for (int c = 1; c <= ncol - 2; ++c) out[c] = bord;
        // 1. the edge map of the row, every pixel on its own
        const std::uint8_t* h = ima[std::max(r - 1, 0)];
        const std::uint8_t* m = ima[r];
        const std::uint8_t* b = ima[std::min(r + 1, nlig - 1)];
        for (int c = c0; c <= c1; ++c) {
            const int dh = h[c - 1] + 2 * m[c - 1] + b[c - 1] - h[c + 1] - 2 * m[c + 1] - b[c + 1];
            const int dv = h[c - 1] + 2 * h[c] + h[c + 1] - b[c - 1] - 2 * b[c] - b[c + 1];
            out[c] = dh * dh + dv * dv >= n0 ? 255 : 0;
        }
        // 2. the directions of its edge pixels, in raster order
        for (int c = 1; c <= ncol - 2; ++c) {
            if (out[c] != 255) continue;
            int dh = 0, dv = 0;
            if (c >= c0 && c <= c1) masques(ima, r, c, dh, dv);
            directions.push_back(direction(dh, dv));
        }
    }
}

void sobel(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, image_float& norme,
           image_float& dir, int nlig, int ncol) {
    // 1. the two difference images, cleared
    image_float H = alloue_image_float(nlig, ncol);
    image_float V = alloue_image_float(nlig, ncol);
    efface(H, nlig, ncol);
    efface(V, nlig, ncol);

    // 2. horizontal (left minus right) and vertical (upper minus lower) sums
    differences(ima, H, V, nlig, ncol);

    // 3. magnitude and direction, in double, rounded once when stored
    for (int r = 0; r < nlig; ++r) {
        for (int c = 0; c < ncol; ++c) {
            const double h = H[r][c];
            const double v = V[r][c];
            norme[r][c] = static_cast<float>(std::sqrt(h * h + v * v));
            dir[r][c] = static_cast<float>(std::atan2(v, h) / pi_approche * 180.0);
        }
    }

    // 4. strict threshold inside the outermost ring, which is always 0
    const double seuil_norme = seuilSobel;
    for (int r = 0; r < nlig; ++r) {
        const bool bord_ligne = (r == 0 || r == nlig - 1);
        for (int c = 0; c < ncol; ++c) {
            const bool bord = bord_ligne || c == 0 || c == ncol - 1;
            cont[r][c] = (!bord && static_cast<double>(norme[r][c]) > seuil_norme) ? 255 : 0;
        }
    }
    // 5. H and V are released with this scope
}

}  // namespace hough
