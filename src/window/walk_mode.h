// Which walk the scan and the harvest use.
//
// By default they take the skipping walk (skip_walk.h), which stops only
// at the bytes that can matter. The per-byte walk (WalkFile) does the same
// job the plain way and stays as the reference the skipping walk is checked
// against: tests and the fuzzer switch it on to compare the two.
#pragma once

namespace korvald::window {

// Program-wide; off at start.
void UseReferenceWalk(bool on);
bool ReferenceWalkInUse();

}  // namespace korvald::window
