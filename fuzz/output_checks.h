// The checks of what a run wrote, against the model (reference_model.h):
//   - KORVALD.REP exists exactly when the run had something to report on;
//     its heading, backup lines and sections are in order, one section per
//     scanned file in scan order;
//   - every observation line is text TAB offset TAB number CR LF, the text
//     one of the nine observations, 0 <= offset < that file's size, offsets
//     non-decreasing within the section, and the lines are the ones the
//     model finds;
//   - the range and the three lists of the summary, and their counts, agree
//     with the model's count of record numbers;
//   - KORVALD.DBL exists exactly when some number repeats, and is the
//     concatenation, in file order, of the byte runs the model harvests;
//   - data files are unchanged and nothing else appeared in the directory;
//   - a second run of the same case wrote the same files.
// How the run itself ended (status, directory, handles) is checked as it
// ends (program_run.h).
// Any violation prints what broke and traps (invariant.h), so libFuzzer
// keeps the input.
#pragma once

#include <vector>

#include "fuzz_input.h"
#include "program_run.h"
#include "reference_model.h"

namespace korvald::fuzz {

// KORVALD.REP, or null when the run wrote none: present exactly when
// `reportExpected`, and then, byte for byte, the heading of `c`, one section
// per file of `scanned` with the observations of `m` and, when a file was
// scanned, the summary of `m`. The date and time are checked for their
// form only.
void CheckReport(const Case& c, const std::vector<const DataFile*>& scanned, const Model& m,
                 bool reportExpected, const Bytes* report);

// KORVALD.DBL, or null when the run wrote none: present exactly when some
// number repeats, and then the harvested runs of `m`, taken from the files
// of `scanned`, one after the other.
void CheckDuplicates(const std::vector<const DataFile*>& scanned, const Model& m, const Bytes* dbl);

// The memory host's data directory after the run: the files of `c`
// unchanged, and beside them only the backup of `c` and the outputs
// expected.
void CheckDirectory(const Case& c, bool reportExpected, bool duplicatesExpected);

// The outputs of a second run of the same case, `reference`, against those
// of the first: the same files, the report's date and time lines aside.
void CheckSameOutputs(const Outputs& reference, const Outputs& out);

// A run with a fault planned, against the run without one (`complete`):
// one that stopped on the failure did so with a failure's status, and left
// each output a beginning of the complete one, the report ending at a
// whole line unless a write failed (its own may have been the one); one
// that ran on (the fault hit an operation the run survives, or none) ended
// orderly.
void CheckFailureStop(const Case& c, const FaultedRun& run, const Outputs& complete);

}  // namespace korvald::fuzz
