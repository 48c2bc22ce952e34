// KORVALD.REP, the report: a document in the data files' own markup,
// created in the current (data) directory. Every line ends with CR LF.
//
// Layout: the heading (OpenReport), any backup lines and the backup
// warning, then for each scanned data file its section heading, its
// observation lines and, when it had none, "Nothing to report for this
// file"; the record-number summary closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/decimal.h"
#include "common/output_file.h"
#include "host/clock.h"

namespace korvald::report {

// Measured on a 512 MiB database with damage every ~50 bytes (a 360 MB
// report; perf stat -r 3, twice): 4 KiB 1.25 s, 64 KiB 0.81-0.87 s,
// 256 KiB 0.82-0.83 s. The report reaches the disk in pieces of this size.
inline constexpr std::size_t kReportBufferSize = 64 * 1024;
using host::DateTime;

struct Report {
  common::OutputFile<kReportBufferSize> file;
  // While the report is open, a failure elsewhere writes its buffered
  // lines out before the run stops (common/io_failure.h).
  common::PendingOutput pending;
  bool reportOpen;
  bool reportedSomething;
  std::int64_t observations;  // lines written by ReportObservation in all
};

void InitReport(Report& r);

// Creates KORVALD.REP as a new file (giving others no more access than
// `like`, the first data or backup file's) and writes the heading.
void OpenReport(Report& r, std::string_view location, bool skipAscii255, const DateTime& now,
                host::AccessBits like = host::kNoAccessLimit);

// "QARBO000.DBK exists"
void WriteBackupLine(Report& r, std::string_view name);
void WriteBackupWarning(Report& r);

void WriteFileSection(Report& r, std::string_view name);
// The longest observation text (under 64 bytes), two tabs, two numbers
// and the line end fit.
inline constexpr std::size_t kLongestObservationText = 64;
inline constexpr std::size_t kObservationLineBound =
    kLongestObservationText + 2 + 2 * common::kLongestDecimal + 2;

// An observation's text, padded to its longest so that a line copies it
// whole with one fixed-size copy.
struct ObservationText {
  char bytes[kLongestObservationText];
  std::size_t length;
};

// Cut to kLongestObservationText bytes.
constexpr ObservationText MakeObservationText(std::string_view text) {
  ObservationText made{};
  made.length = text.size() < kLongestObservationText ? text.size() : kLongestObservationText;
  for (std::size_t i = 0; i < made.length; ++i) made.bytes[i] = text[i];
  return made;
}

// Builds the line at `line` (room for kObservationLineBound bytes) and
// returns its length.
inline std::size_t PutObservationLine(char* line, const ObservationText& text, std::int64_t offset,
                                      std::int16_t recordNumber) {
  std::memcpy(line, text.bytes, kLongestObservationText);
  std::size_t n = text.length;
  line[n++] = '\t';
  n += common::PutDecimal(line + n, offset);
  line[n++] = '\t';
  n += common::PutDecimal(line + n, recordNumber);
  line[n++] = '\r';
  line[n++] = '\n';
  return n;
}

// The same line, built beside the buffer when too little room is left in
// it, and handed over in one piece; kept out of line, as it is needed
// about once per buffer.
void ReportObservationBeside(Report& r, const ObservationText& text, std::int64_t offset,
                             std::int16_t recordNumber);

// "text", TAB, offset, TAB, record number, CR LF. `offset` is 0-based;
// `recordNumber` is the last valid number, -1 before any. Built in place
// in the report's buffer while a whole line fits there: a badly damaged
// file can have an observation every few bytes, and this is then most of
// the run's work, so it is defined here for its caller to take in.
inline void ReportObservation(Report& r, const ObservationText& text, std::int64_t offset,
                              std::int16_t recordNumber) {
  std::uint8_t* room = common::RoomFor(r.file, kObservationLineBound);
  if (room == nullptr) {
    ReportObservationBeside(r, text, offset, recordNumber);
    return;
  }
  common::CommitBytes(r.file,
                      PutObservationLine(reinterpret_cast<char*>(room), text, offset, recordNumber));
  r.reportedSomething = true;
  ++r.observations;
}
void EndFileSection(Report& r);

// Writes one line: `text` then CR LF. For the summary.
void WriteLine(Report& r, std::string_view text);
void WriteText(Report& r, std::string_view text);
void WriteNumber(Report& r, std::int64_t value);

void CloseReport(Report& r);

}  // namespace korvald::report
