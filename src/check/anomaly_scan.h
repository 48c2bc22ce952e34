// The byte-level check of one data file.
//
// Walks every byte of the file once and writes one observation line into
// the report for each of: an LF not preceded by CR, a CR whose line ends
// in neither the field end nor "«PG»", a CR not followed by LF, a tilde, a
// malformed or misplaced "R#:" field, ":" directly before "«", "»"
// directly before the field end, and (unless switched off) a 0xFF byte.
// Every valid record number goes into the usage table. Findings in the
// data never stop the scan.
#pragma once

#include <string_view>

#include "check/field_log.h"
#include "check/usage_table.h"
#include "report/report_document.h"
#include "host/console.h"
#include "window/window.h"

namespace korvald::check {

struct ScanTarget {
  host::FileHandle file;       // open data file; ScanFile closes it
  std::string_view name;       // its bare name, for the section heading
  std::string_view directory;  // the data directory as shown
  bool skipAscii255;
};

// Also logs the fields the harvest must know of in `log`.
void ScanFile(const ScanTarget& target, window::Window& w, UsageTable& usage,
              report::Report& report, host::Console& console, FieldLog& log);
// Logs nothing.
void ScanFile(const ScanTarget& target, window::Window& w, UsageTable& usage,
              report::Report& report, host::Console& console);

}  // namespace korvald::check
