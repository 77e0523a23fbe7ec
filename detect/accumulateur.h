#pragma once
// The accumulator's operations, one header per step of what flows through
// it: a vote goes into the tree (ajoute.h), the walks read the finished tree
// (parcours.h), the bins of a count become recorded ellipses
// (enregistrement.h), and each recorded ellipse is traced (trace.h).

#include "detect/ajoute.h"
#include "detect/arbre.h"
#include "detect/arrondi.h"
#include "detect/enregistrement.h"
#include "detect/etat.h"
#include "detect/parcours.h"
#include "detect/trace.h"
