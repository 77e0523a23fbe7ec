/*
 * Scans an edge image for pixels equal to 255 and builds parallel vectors in which one index
 * describes one pixel. The list forms share one row scan and, where directions are supplied, one
 * step that derives the tangent angles. Directions pair with pixels by position alone, so both
 * must follow raster order. The trial budget depends only on the pixel count.
 */
#include "detect/contours.h"

#include <utility>
#include <vector>

#include "detect/arrondi.h"
#include "detect/constantes.h"

namespace hough {

float angle_tangente(float direction) { return simple((90.0 - direction) / 180.0 * pi_tangente); }

// Converts in place, so a second call would treat radians as degrees.
void angles_tangentes(image_float& imadir, int nlig, int ncol) {
    for (int r = 0; r < nlig; ++r)
        for (int c = 0; c < ncol; ++c) imadir[r][c] = angle_tangente(imadir[r][c]);
}

namespace {

// The edge pixels of the rows [r0, r1), in raster order.
contours liste_lignes(const image_nb& imacont, int nlig, int ncol, int r0, int r1) {
    contours pts;
    for (int r = r0; r < r1; ++r)
        for (int c = 0; c < ncol; ++c)
            if (imacont[r][c] == 255) {
                pts.xcont.push_back(c);
                pts.ycont.push_back(nlig - r);
            }
    return pts;
}

// Gives each listed pixel its direction and tangent angle.
contours avec_directions(contours pts, std::vector<float> directions) {
    pts.dircont = std::move(directions);
    // Missing directions become 0, whose tangent angle is 90 / 180 * 3.141 = 1.5705; surplus ones
    // are dropped.
    pts.dircont.resize(pts.xcont.size());  // one per edge pixel, whatever was handed over
    pts.tancont.reserve(pts.dircont.size());
    for (const float d : pts.dircont) pts.tancont.push_back(angle_tangente(d));
    return pts;
}

}  // namespace

contours liste_contours(const image_nb& imacont, int nlig, int ncol) {
    return liste_lignes(imacont, nlig, ncol, 0, nlig);
}

contours liste_contours(const image_nb& imacont, const image_float& imadir, int nlig, int ncol) {
    contours pts = liste_contours(imacont, nlig, ncol);
    std::vector<float> directions;
    directions.reserve(pts.xcont.size());
    // Undoes y = nlig - r: with nlig = 10, row 3 was stored as y = 7 and is read back from row 3.
    for (std::size_t k = 0; k < pts.xcont.size(); ++k) directions.push_back(imadir[nlig - pts.ycont[k]][pts.xcont[k]]);
    return avec_directions(std::move(pts), std::move(directions));
}

contours liste_contours(const image_nb& imacont, std::vector<float> directions, int nlig, int ncol) {
    return avec_directions(liste_contours(imacont, nlig, ncol), std::move(directions));
}

contours liste_contours(const image_nb& imacont, std::vector<float> directions, int nlig, int ncol, int r0, int r1) {
    return avec_directions(liste_lignes(imacont, nlig, ncol, r0, r1), std::move(directions));
}

int budget_tirages(int nbcont) {
    // 2 * floor(n^3 / 600) exceeds 1500000 from n = 767 on; stop before the
    // cube could overflow.
    if (nbcont > 1000) return budget_max;
    const long long n = nbcont;
    const long long budget = 2 * ((n * n * n) / diviseur_budget);
    // The budget jumps at the ceiling: n = 766 gives 1498182, n = 767 gives 3000000. Below n = 9
    // the division gives 0.
    return budget > plafond_budget ? budget_max : static_cast<int>(budget);
}

}  // namespace hough
