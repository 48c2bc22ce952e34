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
// 7 gives QARBO007.DAT, 1000 gives QARBO1000.DAT. The one place that
// knows the form of a numbered name. Writes it at `out` (room for
// kFileNameBound bytes) and returns its length; the series looks at up to
// a thousand names, so the bytes are put straight in.
inline std::size_t PutDataFileName(int number, std::string_view extension, char* out) {
  constexpr std::string_view kStem = "QARBO";
  constexpr std::size_t kLeastDigits = 3;
  char digits[kLongestDecimal];
  const std::size_t count = PutDecimal(digits, number);
  std::size_t n = 0;
  for (const char c : kStem) out[n++] = c;
  for (std::size_t pad = count; pad < kLeastDigits; ++pad) out[n++] = '0';
  for (std::size_t i = 0; i < count; ++i) out[n++] = digits[i];
  out[n++] = '.';
  for (std::size_t i = 0; i < extension.size() && n < kFileNameBound; ++i) out[n++] = extension[i];
  return n;
}

inline FileName MakeDataFileName(int number, std::string_view extension) {
  FileName name;
  name.length = PutDataFileName(number, extension, name.bytes.data());
  return name;
}

// The same name ended by NUL, for a look at the name alone.
inline TerminatedFileName TerminatedDataFileName(int number, std::string_view extension) {
  TerminatedFileName name;
  name[PutDataFileName(number, extension, name.data())] = '\0';
  return name;
}

// "Scanning file " etc. + directory + the host's separator + name, as the
// console shows it.
inline BoundedText<> StatusPath(std::string_view lead, std::string_view directory,
                                std::string_view name) {
  return Join(lead, directory, std::string_view(&host::kPathSeparator, 1), name);
}

}  // namespace korvald::common
