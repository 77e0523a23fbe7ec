#include "image/sobel.h"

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

}  // namespace

void sobel_contours(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, std::vector<float>& directions,
                    int nlig, int ncol) {
    sobel_contours(seuilSobel, ima, cont, directions, nlig, ncol, 0, nlig);
}

void sobel_contours(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, std::vector<float>& directions,
                    int nlig, int ncol, int r0, int r1) {
    const double seuil_norme = seuilSobel;
    for (int r = r0; r < r1; ++r) {
        const bool bord_ligne = (r == 0 || r == nlig - 1);
        const bool lignes_masques = r >= 2 && r <= nlig - 3;
        for (int c = 0; c < ncol; ++c) {
            cont[r][c] = 0;
            if (bord_ligne || c == 0 || c == ncol - 1) continue;  // the outermost ring
            // The second ring keeps both differences at 0, as in sobel.
            int dh = 0, dv = 0;
            if (lignes_masques && c >= 2 && c <= ncol - 3) masques(ima, r, c, dh, dv);
            const double h = static_cast<float>(dh);
            const double v = static_cast<float>(dv);
            const float norme = static_cast<float>(std::sqrt(h * h + v * v));
            if (!(static_cast<double>(norme) > seuil_norme)) continue;
            cont[r][c] = 255;
            directions.push_back(static_cast<float>(std::atan2(v, h) / pi_approche * 180.0));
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
