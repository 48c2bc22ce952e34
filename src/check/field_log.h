// What the scan leaves for the harvest: where the number fields that can
// switch harvesting stand, so the harvest can copy the records with a
// repeated number by positioned reads instead of walking every file again.
//
// The harvest reads fields differently from the scan: every field passes
// the placement test there, so a field in an odd spot counts too. The log
// keeps each field as the harvest reads it:
//
// - a record number 1..32767: it switches harvesting on or off, by how
//   often the number is used in the whole run (known only after the scan);
// - kTooLargeField: a value above 32767, closed by the field end; the
//   harvest shows "ERROR" there and leaves harvesting as it was.
//
// Irregular fields and those worth 0 do nothing in the harvest and are not
// kept. The log has a fixed size; a file whose fields do not all fit, and
// every file after it, is not logged, and the harvest walks it as before.
// The scan writes the log; the harvest only reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/files.h"

namespace korvald::check {

// The generated benchmark databases (at most 32767 records, about one
// damage per 100 KiB) log about one field per record, 26214 in 64 MiB
// and a little over 32767 from 128 MiB up; 262144 fields, eight per
// record number, is room for such a database with every number used
// eight times. Dense damage logs more but never repeats a number. 10 bytes a field:
// 2.5 MiB of static storage, of which only the part used is ever touched.
inline constexpr std::size_t kLoggedFieldCapacity = 256 * 1024;
// QARBO000.DAT to QARBO999.DAT and QARBO.DAT.
inline constexpr std::size_t kLoggedFileCapacity = 1001;

// A field whose value is above the highest record number, and the console
// line the field reader shows for it in either pass.
inline constexpr std::int16_t kTooLargeField = -1;
inline constexpr std::string_view kTooLargeLine = "ERROR";

// Data file names are 12 bytes; a longer name is not logged.
inline constexpr std::size_t kLoggedNameBound = 16;

// Trivial types only, with no member initializers: the log lives in the
// program's static storage, and any initializer would have the start of
// the run write over all of it.
struct LoggedFile {
  std::array<char, kLoggedNameBound> name;
  std::size_t nameLength;
  host::FileIdentity identity;
  bool identityKnown;
  host::FileVersion version;  // as the scan began
  bool versionKnown;
  std::int64_t size;   // bytes the scan walked
  std::size_t first;   // index of its first field in FieldLog
  std::size_t count;   // its fields
};

struct FieldLog {
  // Fields the log takes in all; InitFieldLog sets kLoggedFieldCapacity,
  // a test may lower it to see the harvest walk the files that overflow.
  std::size_t limit;
  std::size_t fields;  // logged so far
  std::size_t files;   // complete files logged
  // A field did not fit: the file being scanned and the later ones are
  // not logged.
  bool full;
  bool inFile;  // BeginFileLog was called and EndFileLog not yet
  std::array<LoggedFile, kLoggedFileCapacity> file;
  std::array<std::int64_t, kLoggedFieldCapacity> offset;  // 0-based, of the "R"
  std::array<std::int16_t, kLoggedFieldCapacity> number;  // 1..32767 or kTooLargeField
};

void InitFieldLog(FieldLog& log);

// The scan of the open data file `file` named `name` begins.
void BeginFileLog(FieldLog& log, std::string_view name, host::FileHandle file);

// A field the harvest must know of: `offset` is the 1-based position of
// its "R", `number` 1..32767 or kTooLargeField.
void LogField(FieldLog& log, std::int64_t offset, std::int16_t number);

// The scan of the file ends after `size` bytes; the file is logged if all
// its fields fit.
void EndFileLog(FieldLog& log, std::int64_t size);

// The log of the data file `name`, now open again as `file`, or nullptr
// when it was not logged or is no longer the file the scan saw: another
// file, another size, or written since the scan began (host::VersionOf).
const LoggedFile* FindLoggedFile(const FieldLog& log, std::string_view name, host::FileHandle file);

}  // namespace korvald::check
