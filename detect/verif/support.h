#pragma once
// How much of an ellipse the edge map bears out: its perimeter sampled at
// about one-pixel steps, each sample checked for an edge pixel near it whose
// gradient lies along the ellipse's normal.

#include <vector>

#include "detect/verif/carte.h"

namespace hough {

// An ellipse in the rectangle's pixels: centre column and row, semi-major
// and semi-minor axes, and the major axis's angle in radians (exact pi),
// counter-clockwise on the image (toward smaller rows).
struct ellipse_geo {
    double xc = 0, yc = 0, a = 0, b = 0, theta = 0;
};

// A sample is supported by an edge pixel at most this far from it, in
// pixels, whose gradient is within tolerance_direction of the normal.
constexpr double rayon_support = 1.0;
constexpr double tolerance_direction = 22.5;  // degrees, modulo a half turn
// At most this many pixel centres lie within rayon_support of a point: a
// sample has that many chances to meet an aligned pixel by accident.
constexpr int pixels_par_echantillon = 5;
// An arc of supported samples stays unbroken across this many unsupported
// ones (noise, a pixel of the edge band missing).
constexpr int trou_arc_max = 2;
// An arc counts as curved when its normals turn by more than this share of
// the whole turn: twice the direction tolerance, which a straight edge
// touching the curve cannot exceed.
constexpr double arc_long_min = 2 * tolerance_direction / 360.0;

// Which side of an outline is the brighter: the gradient points inward
// (a bright ellipse) or outward (a dark one). A filled ellipse's outline has
// one side all round; the two rims of a line drawn thick have opposite ones.
enum class polarite { claire = -1, toutes = 0, sombre = 1 };

struct mesure_support {
    int echantillons = 0;  // samples taken
    int supportes = 0;     // samples supported
    double coverage = 0;   // share of the turn around the centre that supported samples span, 0..1
    // Share of the whole turn that the supported samples' normal directions
    // span, 0..1: the flat sides of a thin ellipse hardly turn, its ends do.
    double couverture_normale = 0;
    // Share of the whole turn of the normal spanned by the unbroken arcs of
    // supported samples whose normals turn by more than arc_long_min: the
    // contact of a straight edge with the curve turns by twice the
    // direction tolerance at most, so only curved edges count here.
    double couverture_arcs = 0;
    polarite sens = polarite::toutes;  // the side the supporting pixels show
    // Row-major indices (r * ncol + c) of the aligned edge pixels near the
    // supported samples, sorted, each once.
    std::vector<int> pixels;
};

// Samples the perimeter. An ellipse with a non-finite or non-positive
// parameter, or one longer than `echantillons_max` samples, gives nothing.
// A sample is supported by pixels of one side of the outline: the side that
// supports more samples (the bright one on a tie). Pixels marked in `pris`
// (row-major, when given) support nothing.
mesure_support support(const carte_contours& m, const ellipse_geo& g, int echantillons_max = 1 << 20,
                       const std::vector<char>* pris = nullptr);

// A quick look before the full measure: the share of samples supported
// among samples `pas` pixels apart, and the aligned pixels near them
// (sorted, each once).
struct apercu {
    double part = 0;
    std::vector<int> pixels;
};
apercu apercu_support(const carte_contours& m, const ellipse_geo& g, double pas, int echantillons_max = 1 << 20);

// The aligned edge pixels (gradient within the tolerance of the normal)
// within `rayon` pixels of the curve, sorted: what a first refit of a bin,
// which may lie a cell off its outline, collects beyond the support radius.
// With a side given, the pixels showing that side only.
std::vector<int> pixels_alignes(const carte_contours& m, const ellipse_geo& g, double rayon,
                                polarite sens = polarite::toutes);

// The edge pixels, whatever their direction, within `rayon` pixels of the
// curve, as sorted row-major indices: what a round takes away from the
// edge list once the ellipse is accepted.
std::vector<int> bande(const carte_contours& m, const ellipse_geo& g, double rayon);

}  // namespace hough
