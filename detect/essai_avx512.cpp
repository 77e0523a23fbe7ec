// The wide centre and conic with eight doubles per register; built with
// -mavx512f (see detect/CMakeLists.txt), called only on processors that have it.
#define HOUGH_LARGEUR 8
#define HOUGH_NOYAU centre_conique_avx512
#include "detect/essai_large.inc"
