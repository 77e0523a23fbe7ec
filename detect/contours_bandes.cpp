#include "detect/contours_bandes.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "detect/parallel.h"
#include "image/sobel.h"

namespace hough {

namespace {

// Below this many pixels one thread finds the edges sooner than a pool
// starts; each band has at least a quarter of it.
constexpr long long pixels_partages = 1 << 17;
constexpr long long pixels_par_bande = pixels_partages / 4;
constexpr int bandes_par_thread = 4;

// Band k of n: the rows [r0, r1), the bands' heights differing by one at most.
contours bande(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, int nlig, int ncol, int k, int n) {
    const int r0 = static_cast<int>(static_cast<long long>(nlig) * k / n);
    const int r1 = static_cast<int>(static_cast<long long>(nlig) * (k + 1) / n);
    std::vector<float> directions;
    sobel_contours(seuilSobel, ima, cont, directions, nlig, ncol, r0, r1);
    return liste_contours(cont, std::move(directions), nlig, ncol, r0, r1);
}

template <typename T>
void ajoute_a(std::vector<T>& v, const std::vector<T>& w) {
    v.insert(v.end(), w.begin(), w.end());
}

// The bands' lists one after the other.
contours joint(const std::vector<contours>& parts) {
    std::size_t n = 0;
    for (const contours& p : parts) n += p.xcont.size();
    contours pts;
    pts.xcont.reserve(n);
    pts.ycont.reserve(n);
    pts.dircont.reserve(n);
    pts.tancont.reserve(n);
    for (const contours& p : parts) {
        ajoute_a(pts.xcont, p.xcont);
        ajoute_a(pts.ycont, p.ycont);
        ajoute_a(pts.dircont, p.dircont);
        ajoute_a(pts.tancont, p.tancont);
    }
    return pts;
}

}  // namespace

int bandes_contours(int nlig, int ncol, int threads) {
    const long long pixels = static_cast<long long>(std::max(nlig, 0)) * std::max(ncol, 0);
    if (threads <= 1 || pixels < pixels_partages) return 1;
    const long long n = std::min({static_cast<long long>(bandes_par_thread) * threads, static_cast<long long>(nlig),
                                  pixels / pixels_par_bande});
    return static_cast<int>(std::max(n, 1LL));
}

contours contours_en_bandes(std::int32_t seuilSobel, const image_nb& ima, image_nb& cont, int nlig, int ncol,
                            int bandes, int threads) {
    const int n = std::clamp(bandes, 1, std::max(nlig, 1));
    if (n == 1) return bande(seuilSobel, ima, cont, nlig, ncol, 0, 1);

    // Each band writes its own rows of cont and its own slot; a slot that
    // cannot grow is reported here, once every band is done.
    std::vector<contours> parts(static_cast<std::size_t>(n));
    std::atomic<bool> echec{false};
    {
        worker_pool pool(std::clamp(threads, 1, n) - 1);
        pool.wait(pool.start(parts.size(), 1, [&](std::size_t k, std::size_t) {
            try {
                parts[k] = bande(seuilSobel, ima, cont, nlig, ncol, static_cast<int>(k), n);
            } catch (const std::bad_alloc&) {
                echec.store(true);
            }
        }));
    }
    if (echec.load()) throw std::bad_alloc();
    return joint(parts);
}

}  // namespace hough
