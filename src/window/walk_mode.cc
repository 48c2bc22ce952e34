/*
 * Keeps the choice of walk in one plain bool private to this source.
 */
#include "window/walk_mode.h"

namespace korvald::window {
namespace {

bool referenceWalk = false;

}  // namespace

void UseReferenceWalk(bool on) { referenceWalk = on; }

bool ReferenceWalkInUse() { return referenceWalk; }

}  // namespace korvald::window
