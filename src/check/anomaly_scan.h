// The byte-level check of one data file.
//
// Walks every byte of the file once and tells the sink of each: an LF not
// preceded by CR, a CR whose line ends in neither the field end nor
// "«PG»", a CR not followed by LF, a tilde, a malformed or misplaced "R#:"
// field, ":" directly before "«", "»" directly before the field end, and
// (unless switched off) a 0xFF byte; of every number field and every
// record end. Findings in the data never stop the scan.
#pragma once

#include <cstdint>

#include "check/scan_sink.h"
#include "host/files.h"
#include "window/window.h"

namespace korvald::check {

// What the scan carries from file to file.
struct ScanState {
  bool skipAscii255;
  // The last number counted in the run, for the observation lines.
  std::int16_t lastRecordNumber;
};

void InitScan(ScanState& s, bool skipAscii255);

// Walks the open `file` through `w` and tells `sink` what it finds. The
// caller closes the file.
void ScanFile(ScanState& s, window::Window& w, host::FileHandle file, const ScanSink& sink);

}  // namespace korvald::check
