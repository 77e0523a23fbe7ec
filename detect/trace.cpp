#include "detect/trace.h"

#include <cmath>

#include "detect/arrondi.h"
#include "detect/constantes.h"

namespace hough {

namespace {

struct repere {
    double cos_t, sin_t;
};

// Sets the pixel under (cy + drow, cx + dcol) when it lies in the image. The
// sums stay in double: rounding them to float first would move points that
// lie just below a row or column boundary (a point at 44.9999 would land on
// row 45). The bounds are tested before truncation, so a row of -0.4 is
// outside rather than row 0.
void pose(image_nb& ima, float cx, float cy, float drow, float dcol, int nlig, int ncol) {
    const double row = dbl(cy) + dbl(drow);
    const double col = dbl(cx) + dbl(dcol);
    if (row >= 0.0 && row < nlig && col >= 0.0 && col < ncol) {
        ima[static_cast<int>(row)][static_cast<int>(col)] = 255;
    }
}

// The four points (+-t, +-s) of one step, turned by the ellipse's angle.
void pose_quatre(image_nb& ima, const float* p, const repere& r, float t, float s, int nlig,
                 int ncol) {
    const float us[4] = {t, t, -t, -t};
    const float vs[4] = {s, -s, s, -s};
    for (int i = 0; i < 4; ++i) {
        const double u = us[i];
        const double v = vs[i];
        const float drow = simple(u * r.cos_t - v * r.sin_t);
        const float dcol = simple(u * r.sin_t + v * r.cos_t);
        pose(ima, p[1], p[2], drow, dcol, nlig, ncol);
    }
}

}  // namespace

namespace detail {

float pas_suivant(float t, float a) {
    return simple(dbl(t) + (pas_centre - pas_retrait * dbl(t) / dbl(a)));
}

}  // namespace detail

void dessine_ellipse(image_nb& ima, const float* params, int nlig, int ncol) {
    const float a = params[3];
    const float b = params[4];
    // The degenerate case first: no major axis (or not a number), no trace.
    if (!(a > 0.0f)) return;

    const float angle = params[5] + 90.0f;  // single-precision sum
    const double theta = pi_approche * dbl(angle) / 180.0;
    const repere r{std::cos(theta), std::sin(theta)};
    const float ka = simple(1.0 / (dbl(a) * dbl(a)));
    const float kb = simple(1.0 / (dbl(b) * dbl(b)));

    for (float t = 0.0f; t < a;) {
        const double radicande = (1.0 - dbl(ka) * dbl(t) * dbl(t)) / dbl(kb);
        // A negative radicand traces nothing at this step; a NaN one reaches
        // the bounds test, which its points fail.
        if (!(radicande < 0.0)) {
            const float s = simple(std::sqrt(radicande));
            pose_quatre(ima, params, r, t, s, nlig, ncol);
        }
        const float suivant = detail::pas_suivant(t, a);
        // On a major axis so long that the step no longer moves t, every
        // further step would trace the same points again: stop there.
        if (!(suivant > t)) break;
        t = suivant;
    }
}

}  // namespace hough
