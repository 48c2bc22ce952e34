// One run of the program on a case: the in-memory host's data directory
// made as the case has it, `korvald DIR [OPTION]` run in-process through
// that host, and the outputs read back.
#pragma once

#include "fuzz_input.h"
#include "window/window.h"

namespace korvald::fuzz {

inline constexpr const char* kReportName = "KORVALD.REP";
inline constexpr const char* kDuplicatesName = "KORVALD.DBL";

struct Outputs {
  bool hasReport = false;
  bool hasDuplicates = false;
  Bytes report;
  Bytes duplicates;
};

// Resets the memory host, puts the case's files (and the backup) into its
// data directory and runs the program there, its window walking the files
// as `walk` says. Fails (invariant.h) unless the run ends with status 0,
// back in the start directory, with every handle it opened closed; an
// IoFailure inside the run ends the process from the memory host's ExitNow.
// The files stay in the memory host until the next run or
// host::ResetMemoryHost.
Outputs RunAndCollect(const Case& c, window::WalkKind walk);

// The whole file `name` of the data directory, or false when there is none.
bool ReadWhole(const char* name, Bytes& into);

}  // namespace korvald::fuzz
