#pragma once
// The detector's face: what a host hands it (a drawable, the thresholds, the
// options, where the console account goes) and what it gets back (how the
// detection ended, its counts and the ellipses it found). The defaults of
// every host are the defaults of these records: the plug-in's dialog and
// non-interactive fallback, the command line's options and the Python
// module's arguments read them from here.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "detect/ellipse_trouvee.h"
#include "detect/observer.h"
#include "image/hote.h"

namespace hough {

// The thresholds record; its stored form is exactly these 8 bytes.
struct seuils {
    std::int32_t seuilSobel = 100;  // on the Sobel gradient magnitude
    std::int32_t seuilBruit = 5;    // vote counts at or below it are noise
};
static_assert(sizeof(seuils) == 8, "the thresholds are stored as 8 bytes");

// Choices beyond the standard detection. The defaults are the standard
// detection itself, bit for bit.
struct options_detection {
    int threads = 1;            // threads of the trial loop; 1 is the serial loop
    bool verify = false;        // check every candidate against the image
    // Verified mode: the least share of the turn its supported samples must
    // span, round the centre and in their normals' directions.
    double min_coverage = 0.5;
    bool sobel_auto = false;    // choose the edge threshold from the gradient histogram
    // Verified mode: its own edge map's threshold chosen from the image, up
    // for a busy one, down for a quiet one with faint structure, rather
    // than seuilSobel (the standard detection before it keeps seuilSobel,
    // unless sobel_auto). A host whose user gives a threshold sets it false.
    bool verify_sobel_auto = true;
    // Hears the trial loop's checkpoints and the extraction's passes (see
    // observer.h); it must outlive the call. None: nothing is called.
    detection_observer* observer = nullptr;
};

// How a detection ended.
enum class statut {
    faite,    // the drawable holds the traced ellipses
    refusee,  // a drawable of more than one channel: nothing done
    memoire,  // images too large to allocate: nothing done, the drawable untouched
};

// A detection's account for the hosts.
struct bilan {
    statut fin = statut::faite;
    rectangle rect;       // the working rectangle
    int nbcont = 0;       // edge pixels
    int nbtirages = 0;    // trials made
    int max = -1;         // largest vote count
    int nbcells = 0;      // cells of the accumulator
    int seuil_sobel = 0;  // the edge threshold actually used (in the verified mode, its own map's)
    int tours = 0;        // the verified mode's rounds (0 when it did not run)
    // The ellipses found, record k at index k - 1. In the verified mode, the
    // accepted ones alone, each with its verified part.
    std::vector<ellipse_trouvee> ellipses;
};

// Runs the whole detection. The console account goes to `console` (the
// standard error stream in the plug-in and the command line).
bilan render(hote& drawable, const seuils& vals, std::FILE* console = stderr);
bilan render(hote& drawable, const seuils& vals, std::FILE* console, const options_detection& opt);

}  // namespace hough
