// The names of the database's files and of the program's own outputs, and
// the path shown for one of them on the console.
#pragma once

#include <array>
#include <string_view>

#include "common/bounded_text.h"
#include "common/decimal.h"
#include "host/directories.h"

namespace korvald::common {

inline constexpr std::size_t kFileNameBound = 80;
using FileName = BoundedText<kFileNameBound>;

inline constexpr std::string_view kDataExtension = "DAT";
inline constexpr std::string_view kBackupExtension = "DBK";
inline constexpr std::string_view kUnnumberedDataFile = "QARBO.DAT";

// Both are created by bare name, so they land in the data directory.
inline constexpr char kReportFileName[] = "KORVALD.REP";
inline constexpr char kDuplicatesFileName[] = "KORVALD.DBL";

// A file name ended by NUL, as the host's calls take it; the bound leaves
// room for the NUL.
using TerminatedFileName = std::array<char, kFileNameBound + 1>;

inline TerminatedFileName Terminated(const FileName& name) {
  TerminatedFileName text{};
  for (std::size_t i = 0; i < name.length; ++i) text[i] = name.bytes[i];
  return text;
}

// "QARBO", the number with at least three digits, ".", the extension:
// 7 gives QARBO007.DAT, 1000 gives QARBO1000.DAT.
inline FileName MakeDataFileName(int number, std::string_view extension) {
  FileName name;
  Assign(name, "QARBO");
  if (number < 10) Append(name, "0");
  if (number < 100) Append(name, "0");
  Append(name, Decimal(number).View());
  Append(name, ".");
  Append(name, extension);
  return name;
}

// "Scanning file " etc. + directory + the host's separator + name, as the
// console shows it.
inline BoundedText<> StatusPath(std::string_view lead, std::string_view directory,
                                std::string_view name) {
  return Join(lead, directory, std::string_view(&host::kPathSeparator, 1), name);
}

}  // namespace korvald::common
