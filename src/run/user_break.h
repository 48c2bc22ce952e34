// Ctrl-C (SIGINT) ends the run at once with status 255. Nothing is
// flushed, closed or restored; the handler only calls _exit.
#pragma once

namespace korvald::run {

inline constexpr int kUserBreakStatus = 255;

void InstallUserBreak();

// Neither a console whose reader has gone (stderr into a closed pipe) nor
// a file-size limit may end the run by a signal: the write fails instead,
// quietly on the console, as an IoFailure on an output file.
void IgnoreWriteSignals();

// Opens /dev/null on any of descriptors 0-2 that is closed, so no output
// file can become standard error and receive console text.
void ReserveStandardDescriptors();

}  // namespace korvald::run
