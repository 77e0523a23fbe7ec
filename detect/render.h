#pragma once
// The detection driver: one detection on the selection of a one-byte-per-pixel
// drawable, from reading the pixels to writing the traced ellipses back.

#include <cstdint>
#include <cstdio>

#include "detect/etat.h"
#include "image/hote.h"

namespace hough {

// The thresholds record; its stored form is exactly these 8 bytes.
struct seuils {
    std::int32_t seuilSobel = 100;  // on the Sobel gradient magnitude
    std::int32_t seuilBruit = 5;    // vote counts at or below it are noise
};
static_assert(sizeof(seuils) == 8, "the thresholds are stored as 8 bytes");

// Runs the whole detection. The console account goes to `console` (the
// standard error stream in the plug-in and the command line).
void render(hote& drawable, const seuils& vals, std::FILE* console = stderr);

}  // namespace hough
