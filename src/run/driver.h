// The whole run: arguments, data directory, backup check, scan of the
// data files in order, summary, harvest, return to the start directory.
#pragma once

#include "check/anomaly_scan.h"
#include "harvest/duplicate_harvest.h"
#include "host/console.h"
#include "records/field_index.h"
#include "records/usage_table.h"
#include "report/report_document.h"
#include "run/data_directory.h"
#include "run/data_file.h"
#include "run/verdict.h"
#include "window/window.h"

namespace korvald::run {

inline constexpr std::string_view kSkipAscii255Option = "-255";

// The data directory's full path as the host names it.
using DirectoryPath = common::BoundedText<host::kHeldPathCapacity>;

// Everything the run keeps, from start to exit. Large (the usage table and
// the window's buffers), so it lives in static storage, not on the stack.
struct Program {
  bool skipAscii255;
  Directories directories;
  common::FileName currentFileName;
  int fileNumber;
  int filesScanned;
  // Fields too large for a record number at a record start, in the scan.
  std::int64_t tooLargeFields;
  // The last probe found the name there, read or not.
  bool lastProbeFoundName;
  // Names of the series (by name alone), and the files a pass has taken.
  int seriesNames;
  int placeInPass;
  // What the verdict says, and where the outputs are.
  RunAccount account;
  DirectoryPath dataPath;
  // What others may do with every data and backup file found: the
  // duplicates file, which holds their records, gives them no more.
  host::AccessBits duplicatesAccess;
  OwnOutputs outputs;
  host::DirectoryLock lock;
  host::Console console;
  window::Window window;
  check::ScanState scan;
  records::UsageTable usage;
  // Where the scan found the fields the harvest switches at.
  records::FieldIndex fields;
  report::Report report;
  harvest::Harvest harvest;
};

void InitProgram(Program& p);

// `korvald [directory [-255]]`, arguments in the host's bytes. Returns the
// exit status of an orderly stop (always 0); an IoFailure or a user break
// ends the process from inside.
int RunProgram(Program& p, int argc, const char* const* argv);

}  // namespace korvald::run
