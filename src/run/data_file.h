// Names of the database's files, and the probe that decides whether one
// is present.
#pragma once

#include <string_view>

#include "common/bounded_text.h"

namespace korvald::run {

inline constexpr std::size_t kFileNameBound = 80;
using FileName = common::BoundedText<kFileNameBound>;

inline constexpr std::string_view kDataExtension = "DAT";
inline constexpr std::string_view kBackupExtension = "DBK";
inline constexpr std::string_view kUnnumberedDataFile = "QARBO.DAT";

// Joins the data directory and a file name in status texts.
inline constexpr std::string_view kPathSeparator = "/";

// "QARBO", the number with at least three digits, ".", the extension:
// 7 gives QARBO007.DAT, 1000 gives QARBO1000.DAT.
FileName MakeDataFileName(int number, std::string_view extension);

// Opens `name` in the current directory read-only. Returns the descriptor,
// or -1 when the file counts as absent: it does not exist, cannot be read,
// is not a regular file (a FIFO, device or directory; a symbolic link
// counts by what it leads to), is one of the program's own output files,
// or the name is empty. Never fails the run and never blocks.
int OpenDataFile(const FileName& name);

// "Scanning file " etc. + directory + "/" + name, as shown on the console.
common::BoundedText<> StatusPath(std::string_view lead, std::string_view directory,
                                 std::string_view name);

}  // namespace korvald::run
