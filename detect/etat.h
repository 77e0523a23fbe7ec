#pragma once
// The detection state: everything one detection shares between its stages.
// One plain record, passed by reference, so that every test starts clean and
// two detections can run in one process.

#include <vector>

#include "detect/alea.h"
#include "detect/arbre.h"
#include "detect/constantes.h"
#include "detect/ellipse_trouvee.h"
#include "detect/observer.h"
#include "image/raw_io.h"

namespace hough {

struct etat_detection {
    int nlig = 0, ncol = 0, seuilbruit = 0;
    image_nb imael;              // result image: 255 on traced ellipses
    arbre accumulateur;          // owns every cell
    cell_id addacc = aucune;     // the first cell of the level-1 list
    int max = -1, nbcells = 0, maxcourant = 0, oldmax = 0, nbell = 0;
    // The largest count any leaf has reached, kept by ajoute as it counts
    // (on several threads, by each owner of level-1 subtrees, and gathered
    // here at every checkpoint). Counts only grow, so this is what
    // cherche_max2 would find, without a walk over the whole tree at every
    // checkpoint of the trial loop.
    int max_atteint = -1;
    // Set by the trial loop, which builds the whole tree from its root with
    // ajoute: max_atteint is then the largest count and every cell of the
    // pool is reachable from addacc, so the extraction takes the largest
    // count and the cell count from them instead of walking the tree, and
    // its gathering walk goes only where the tree's record of the counts
    // against the noise threshold says bins lie (see arbre::suit). A tree
    // built any other way leaves it false, and the extraction walks.
    bool comptes_suivis = false;
    std::vector<int> tabel;      // record k at 5k .. 5k+4; grows as needed
    // Each recorded bin in full, record k at index k - 1: for reports that
    // want more than the truncated integers of tabel.
    std::vector<ellipse_trouvee> trouvees;
    // The random sequence of the trials: rand()'s, owned by this detection.
    alea hasard;
    // Threads of the trial loop; 1 runs it serially. Every count gives the
    // same tree.
    int threads = 1;
    // Told of the checkpoints and the passes, for a progress indicator;
    // none by default.
    detection_observer* observer = nullptr;
    // When set, the serial trial loop appends here the root's value before
    // its first vote, then every vote it adds (entries 1..5): the benchmark
    // that times the tree's insertion alone replays them.
    std::vector<float>* releve_votes = nullptr;

    // Minimum distance between the centres of two recorded ellipses.
    static constexpr float seuil = distance_centres;
};

}  // namespace hough
