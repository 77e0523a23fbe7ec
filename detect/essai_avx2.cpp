// The wide centre and conic with four doubles per register; built with
// -mavx2 (see detect/CMakeLists.txt), called only on processors that have it.
#define HOUGH_LARGEUR 4
#define HOUGH_NOYAU centre_conique_avx2
#include "detect/essai_large.inc"
