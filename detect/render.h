#pragma once
// The detection driver: one detection on the selection of a one-byte-per-pixel
// drawable, from reading the pixels to writing the traced ellipses back.

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "detect/ellipse_trouvee.h"
#include "detect/etat.h"
#include "detect/observer.h"
#include "image/hote.h"

namespace hough {

// The thresholds record; its stored form is exactly these 8 bytes. Its
// defaults are the one source of the defaults of every host: the plug-in's
// dialog and non-interactive fallback, and the command line's options.
struct seuils {
    std::int32_t seuilSobel = 100;  // on the Sobel gradient magnitude
    std::int32_t seuilBruit = 5;    // vote counts at or below it are noise
};
static_assert(sizeof(seuils) == 8, "the thresholds are stored as 8 bytes");

// An ellipse the verified mode accepted: checked against the edge map and
// refitted on the edge pixels that support it.
struct ellipse_verifiee {
    ellipse_trouvee bin;  // the accumulator bin it came from
    // Refined centre column, centre row, semi-major axis, semi-minor axis
    // (pixels of the rectangle, like the bin) and orientation of the major
    // axis in true degrees (exact pi, not 3.14), counter-clockwise on the
    // image, in (-90, 90].
    std::array<float, 5> affinee;
    int votes;        // the bin's count
    int support;      // samples of the perimeter (about one a pixel) that an edge pixel supports
    double coverage;  // share of the 360 degrees around the centre that supported samples span, 0..1
    double nfa;       // log10 of the expected number of false alarms (accepted below 0)
    int round;        // the round of trials that found it, from 1
};

struct bilan {
    bool refuse = false;  // drawable of more than one channel: nothing done
    bool memoire = false; // images too large to allocate: nothing done
    rectangle rect;       // the working rectangle
    int nbcont = 0;       // edge pixels
    int nbtirages = 0;    // trials made
    int max = -1;         // largest vote count
    int nbcells = 0;      // cells of the accumulator
    // What a detection found, for hosts that report more than the console
    // account (the plug-in ignores it): record k at index k - 1. In the
    // verified mode, the accepted ellipses' bins.
    std::vector<ellipse_trouvee> ellipses;
    int seuil_sobel = 0;                    // the edge threshold actually used
    bool verifie = false;                   // the verified mode ran
    std::vector<ellipse_verifiee> verifiees;
};

// Choices beyond the standard detection. The defaults are the standard
// detection itself, bit for bit.
struct options_detection {
    int threads = 1;            // threads of the trial loop; 1 is the serial loop
    bool verify = false;        // check every candidate against the image
    double min_coverage = 0.5;  // verified mode: least share of 360 degrees supported
    bool sobel_auto = false;    // choose the edge threshold from the gradient histogram
    // Hears the trial loop's checkpoints and the extraction's passes (see
    // observer.h); it must outlive the call. None: nothing is called.
    detection_observer* observer = nullptr;
};

// Above this share of edge pixels in the rectangle, random triples seldom
// fall on one ellipse: the command line suggests a higher threshold, and the
// verified mode draws its later rounds from the strongest edges.
constexpr double part_contours_chargee = 0.15;

// Runs the whole detection. The console account goes to `console` (the
// standard error stream in the plug-in and the command line).
bilan render(hote& drawable, const seuils& vals, std::FILE* console = stderr);
bilan render(hote& drawable, const seuils& vals, std::FILE* console, const options_detection& opt);

}  // namespace hough
