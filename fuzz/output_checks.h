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
//   - data files are unchanged and nothing else appeared in the directory,
//     the outputs of an earlier run left as they were unless replaced;
//   - nothing was read from an output, and the names beyond the series
//     were never opened;
//   - the verdict line has the word and the count of files the model
//     gives;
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
// number repeats, and then the harvested runs of `m`, taken from the bytes
// the harvest read of the files of `scanned`, one after the other.
void CheckDuplicates(const std::vector<const DataFile*>& scanned, const Model& m, const Bytes* dbl);

// The memory host's data directory after the run: the files of `c`
// holding `now` (in the order of c.files), and beside them only the
// other names `c` put there and the outputs expected; an earlier run's
// output that was not to be replaced is still there as it was.
void CheckDirectory(const Case& c, const std::vector<const Bytes*>& now, bool reportExpected,
                    bool duplicatesExpected, const Outputs& out);

// The memory host's read log after a run: no output of the program was
// opened for reading or read, under its name or another, and no name
// beyond the series was opened.
void CheckNothingReadFromOutputs(const Case& c);

// The verdict, the console's last line, of a run that ended orderly: the
// word the model gives (unchecked when the directory cannot be entered or
// has no QARBO000.DAT, then why; incomplete when a file of the series
// leads to an output or names lie beyond it; findings when there is an
// observation, a repeated number or a backup file; else clean) and the
// count of files checked.
void CheckVerdict(const Case& c, const std::vector<const DataFile*>& scanned, const Model& m,
                  const Bytes& console);

// The outputs of a second run of the same case, `reference`, against those
// of the first: the same files, the report's date and time lines aside.
void CheckSameOutputs(const Outputs& reference, const Outputs& out);
// True when both runs wrote the same report (or none), clock lines aside.
bool SameReport(const Outputs& a, const Outputs& b);

// A run with a fault planned, against the run without one (`complete`):
// one that stopped on the failure did so with a failure's status, only
// after the fault was made, wrote nothing more to the file whose write
// failed, and left each output a beginning of the complete one, the
// report ending at a whole line unless a write failed (its own may have
// been the one); with the failure lines on the console, they are the
// "Runtime error" line of that status and a "failed" verdict. One that ran
// on (the fault hit an operation the run survives) ended orderly, and one
// whose fault never came wrote what the complete run wrote.
void CheckFailureStop(const Case& c, const FaultedRun& run, const Outputs& complete);

// A run while another held the directory's lock: stopped before writing
// anything, with status 5 and, on the console, the verdict that another
// run is checking the directory (with the lock failing: a failure's
// status and verdict); or, when the directory cannot be entered, ended
// orderly as the complete run did.
void CheckLockedOut(const Case& c, const FaultedRun& run, const Outputs& complete);

}  // namespace korvald::fuzz
