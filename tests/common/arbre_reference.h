#pragma once
// The accumulator tree built the plain way, for the tests that hold the
// detector's shortcuts against it: every list walked from its head, one cell
// at a time, each bound formed in double.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "detect/arbre.h"
#include "detect/constantes.h"
#include "detect/etat.h"

namespace hough_test {

using vote5 = std::array<float, 5>;  // centre column, centre row, a, b, angle

// The tree built by walking every list from its head, one cell at a time,
// each bound formed in double: the cells in order of creation, index 0 the
// "no cell" slot.
struct arbre_reference {
    std::vector<hough::cell> cells{hough::cell{0.0f, hough::aucune, hough::aucune}};
    hough::cell_id addacc = hough::aucune;
    int max = -1;

    explicit arbre_reference(float racine) { addacc = nouvelle(racine); }

    hough::cell_id nouvelle(float v) {
        cells.push_back(hough::cell{v, hough::aucune, hough::aucune});
        return static_cast<hough::cell_id>(cells.size() - 1);
    }

    // The link to the first cell of the list under `parent` (the root for 0).
    hough::cell_id& tete(hough::cell_id parent) { return parent == hough::aucune ? addacc : cells[parent].fils; }

    // Every cell in walk order: its level and the bits of its value.
    std::vector<std::uint64_t> parcours() const {
        std::vector<std::uint64_t> out;
        const auto visite = [&](auto&& self, hough::cell_id c, int level) -> void {
            for (; c != hough::aucune; c = cells[c].suivant) {
                std::uint32_t bits;
                std::memcpy(&bits, &cells[c].valeur, sizeof bits);
                out.push_back(static_cast<std::uint64_t>(level) << 32 | bits);
                if (cells[c].fils != hough::aucune) self(self, cells[c].fils, level + 1);
            }
        };
        visite(visite, addacc, 1);
        return out;
    }

    void ajoute(const vote5& vote) {
        hough::cell_id parent = hough::aucune;
        for (int L = 1; L <= 5; ++L) {
            const double x = vote[static_cast<std::size_t>(L - 1)];
            const double t = hough::tolerances[L];
            hough::cell_id c = tete(parent);
            if (x < cells[c].valeur - t) {
                const hough::cell_id n = nouvelle(static_cast<float>(x));
                cells[n].suivant = c;
                tete(parent) = n;
                c = n;
            } else {
                while (x > cells[c].valeur + t) {
                    const hough::cell_id s = cells[c].suivant;
                    if (s != hough::aucune && x > cells[s].valeur - t) {
                        c = s;
                        continue;
                    }
                    const hough::cell_id n = nouvelle(static_cast<float>(x));
                    cells[n].suivant = s;
                    cells[c].suivant = n;
                    c = n;
                    break;
                }
            }
            const double a = cells[c].valeur;
            if (!(a - t < x && x < a + t)) return;
            if (L == 5) {
                if (cells[c].fils == hough::aucune) {
                    const hough::cell_id f = nouvelle(1.0f);
                    cells[c].fils = f;
                } else {
                    cells[cells[c].fils].valeur += 1.0f;
                }
                const float n = cells[cells[c].fils].valeur;
                if (static_cast<double>(n) > max) max = static_cast<int>(n);
                return;
            }
            if (cells[c].fils == hough::aucune) {
                const hough::cell_id f = nouvelle(vote[static_cast<std::size_t>(L)]);
                cells[c].fils = f;
            }
            parent = c;
        }
    }
};

// A detection's tree: every cell in walk order, with its level and the bits
// of its value, and last the size of the pool.
inline std::vector<std::uint64_t> walk(const hough::etat_detection& e) {
    std::vector<std::uint64_t> cells;
    const auto visit = [&](auto&& self, hough::cell_id c, int level) -> void {
        for (; c != hough::aucune; c = e.accumulateur[c].suivant) {
            std::uint32_t bits;
            std::memcpy(&bits, &e.accumulateur[c].valeur, sizeof bits);
            cells.push_back(static_cast<std::uint64_t>(level) << 32 | bits);
            if (e.accumulateur[c].fils != hough::aucune) self(self, e.accumulateur[c].fils, level + 1);
        }
    };
    visit(visit, e.addacc, 1);
    cells.push_back(e.accumulateur.taille());
    return cells;
}

}  // namespace hough_test
