// One run of the program on a case: the in-memory host's data directory
// made as the case has it, `korvald [DIR [OPTION]]` run in-process through
// that host, and the outputs read back.
#pragma once

#include <string_view>

#include "fuzz_input.h"
#include "window/window.h"

namespace korvald::fuzz {

inline constexpr const char* kReportName = "KORVALD.REP";
inline constexpr const char* kDuplicatesName = "KORVALD.DBL";

struct Outputs {
  bool hasReport = false;
  bool hasDuplicates = false;
  // An output of an earlier run (Case::oldOutputs) still there untouched
  // counts as none written.
  bool oldReportKept = false;
  bool oldDuplicatesKept = false;
  Bytes report;
  Bytes duplicates;
  Bytes console;  // everything the run showed on its console
};

// Resets the memory host, puts the case's files (and the backup, the
// outputs of an earlier run, the link and the names beyond it asks for)
// into its data directory and runs the program there, its window walking
// the files as `walk` says. Fails (invariant.h) unless the run ends with
// status 0, back in the start directory, with every handle it opened
// closed; an IoFailure inside the run ends the process from the memory
// host's ExitNow. The files stay in the memory host until the next run or
// host::ResetMemoryHost.
Outputs RunAndCollect(const Case& c, window::WalkKind walk);

// A run with the case's fault planned: how it ended and what it left.
struct FaultedRun {
  bool failed = false;  // ended by a failure stop (ExitNow), not orderly
  int status = 0;
  Outputs outputs;
};

// The run of RunAndCollect with the skipping walk and the case's fault (or
// change) planned. A failure stop ends the run where it is (nothing is
// closed, as the program promises); the memory host is reset before the
// next run.
FaultedRun RunWithFault(const Case& c);

// The run of RunAndCollect with the skipping walk while another run holds
// the data directory's lock, or with the lock failing (Case::lockFails).
FaultedRun RunWhileLocked(const Case& c);

// The whole file `name` of the data directory, or false when there is none.
bool ReadWhole(const char* name, Bytes& into);

// Where the run starts: the data directory itself when it is named by no
// argument.
std::string_view StartDirectoryOf(const Case& c);

}  // namespace korvald::fuzz
