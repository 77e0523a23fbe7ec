#include "detect/detecteur.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "detect/constantes.h"
#include "detect/contours_bandes.h"
#include "detect/extraction.h"
#include "detect/messages_detection.h"
#include "detect/parallel.h"
#include "detect/tirage.h"
#include "detect/verif/carte.h"
#include "detect/verif/verification.h"
#include "image/raw_io.h"

namespace hough {

namespace {

void banniere(std::FILE* console) {
    std::fputs("\n *******************************************************************\n", console);
    std::fputs(" **  Detection d'ellipses par transformee de Hough                **\n", console);
    std::fputs(" **  vemo-hough-ellipse - 2008 - les deux auteurs de vemo         **\n", console);
    std::fputs(" *******************************************************************\n\n", console);
}

// The working images of one detection, both of the rectangle's size: the
// input, whose buffer becomes the result image once the edges are found,
// and the edge map, released once listed and shown. The gradient is kept
// only at the edge pixels, in the edge list.
//
// A host that lends its rows (an in-memory drawable) spares both copies:
// the input is the drawable's rows, the edge map is found straight into its
// shadow, and after the first commit the result image is the shadow's rows
// again, cleared; each write-back is then only its commit.
struct images_travail {
    image_nb imaorig, imacont;
    bool en_place = false;
};

images_travail prepare_images(hote& drawable, const rectangle& r, int nlig, int ncol) {
    images_travail w;
    w.en_place = drawable.lends_rows(r) && nlig > 0 && ncol > 0;
    if (w.en_place) {
        w.imaorig = lit_en_place(nlig, ncol, r.x1, r.y1, drawable);
        w.imacont = ecrit_en_place(nlig, ncol, r.x1, r.y1, drawable);
    } else {
        w.imaorig = alloue_image(nlig, ncol);
        w.imacont = alloue_image(nlig, ncol);
    }
    return w;
}

void efface(image_nb& ima, int nlig, int ncol) {
    for (int r = 0; r < nlig; ++r) std::fill_n(ima[r], ncol, std::uint8_t{0});
}

void commit(hote& h, const rectangle& r) { h.commit(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1); }

// Fills the host's account of the detection from the finished state.
void remplit_bilan(bilan& b, const etat_detection& e) {
    b.max = e.max;
    b.nbcells = e.nbcells;
    b.ellipses = e.trouvees;
}

}  // namespace

bilan render(hote& drawable, const seuils& vals, std::FILE* console) {
    return render(drawable, vals, console, options_detection{});
}

bilan render(hote& drawable, const seuils& vals, std::FILE* console, const options_detection& opt) {
    bilan b;
    etat_detection e;
    // A count outside 1 .. max_threads is the caller's mistake (the command
    // line refuses it); here it is brought back into that range.
    e.threads = std::clamp(opt.threads, 1, max_threads);
    e.observer = opt.observer;

    // 1. the selection's bounding rectangle
    const rectangle rect = drawable.mask_bounds();
    b.rect = rect;

    // 2. one byte per pixel only
    const int bpp = drawable.bpp();
    if (bpp > 1) {
        drawable.log_message(formate_message(message_canaux, {bpp}));
        b.fin = statut::refusee;
        return b;
    }

    // 3. the size of the images
    e.ncol = rect.x2 - rect.x1;
    e.nlig = rect.y2 - rect.y1;

    // 4. banner and noise threshold
    banniere(console);
    e.seuilbruit = vals.seuilBruit;

    // 5. images: a rectangle too large for memory ends the run cleanly,
    //    before the drawable is touched
    images_travail w;
    try {
        w = prepare_images(drawable, rect, e.nlig, e.ncol);
    } catch (const std::bad_alloc&) {
        drawable.log_message(formate_message(message_memoire, {e.ncol, e.nlig}));
        b.fin = statut::memoire;
        return b;
    }
    if (!w.en_place) charge_raw_nb(w.imaorig, e.nlig, e.ncol, rect.x1, rect.y1, drawable);

    // 6. edges, and the list of edge pixels that sampling draws from, each
    //    with its direction, by bands of rows on the detection's threads
    drawable.progress_update(0.1);
    std::fputs("Extraction des contours ..\n", console);
    b.seuil_sobel = opt.sobel_auto ? seuil_sobel_auto(w.imaorig, e.nlig, e.ncol) : vals.seuilSobel;
    const contours pts = contours_en_bandes(b.seuil_sobel, w.imaorig, w.imacont, e.nlig, e.ncol,
                                            bandes_contours(e.nlig, e.ncol, e.threads), e.threads);
    drawable.progress_update(0.2);

    // The verified mode keeps its own edge map, made from the grey image
    // before that buffer becomes the result image.
    carte_contours carte_verif;
    if (opt.verify)
        carte_verif =
            carte_verification(w.imaorig, e.nlig, e.ncol, opt.sobel_auto || opt.verify_sobel_auto, b.seuil_sobel);

    // The input is read no more: its buffer becomes the result image, all 0
    // (nothing is traced into it before the extraction). Lent rows are the
    // drawable's, which stay as they are until the commit below.
    if (!w.en_place) {
        e.imael = std::move(w.imaorig);
        efface(e.imael, e.nlig, e.ncol);
    }
    w.imaorig = image_nb{};

    // 7. fewer than one edge pixel in a hundred
    const long long pixels = static_cast<long long>(e.nlig) * e.ncol;
    if (static_cast<long long>(pts.xcont.size()) < pixels / pixels_par_contour) drawable.log_message(message_peu_de_contours);

    // 8. show the edge map, then let it go
    if (!w.en_place) ecriture_raw_nb(w.imacont, e.nlig, e.ncol, rect.x1, rect.y1, drawable);
    commit(drawable, rect);
    w.imacont = image_nb{};
    if (w.en_place) {
        // The shadow's rows, lent anew after the commit, hold the result
        // image from here on; they start all 0 like the copied one.
        e.imael = ecrit_en_place(e.nlig, e.ncol, rect.x1, rect.y1, drawable);
        efface(e.imael, e.nlig, e.ncol);
    }

    // 9. sampling and voting
    std::fprintf(console, "Nombre de pixels de contours : %d\n", pts.nbcont());
    b.nbcont = pts.nbcont();
    // The tree records its counts against the noise threshold as it grows,
    // so that the extraction gathers its bins without walking all of it;
    // with the verified mode, against the lower floor of its first round's
    // candidates, which serves both gatherings.
    b.nbtirages = tirages(e, pts, opt.verify ? plancher_candidats(e.seuilbruit) : e.seuilbruit);

    // 10. extraction and report
    extraction(e, drawable, console);
    remplit_bilan(b, e);
    if (opt.verify) {
        resultat_verification v = verification(e, {carte_verif, pts, opt.min_coverage, b.nbtirages}, console);
        b.ellipses = std::move(v.ellipses);
        b.tours = v.tours;
        b.seuil_sobel = carte_verif.seuil;  // the threshold of the map its answers stand on
    }

    // 11. the traced ellipses replace the edge map
    if (!w.en_place) ecriture_raw_nb(e.imael, e.nlig, e.ncol, rect.x1, rect.y1, drawable);
    e.accumulateur.libere();
    std::fputs("\n Fin \n", console);
    commit(drawable, rect);
    return b;
}

}  // namespace hough
