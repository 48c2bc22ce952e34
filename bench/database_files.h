// The database directory on disk: made ready for a new database, and the
// data files written into it.
#pragma once

#include <cstddef>
#include <string>

#include "database_plan.h"

namespace korvald::bench {

// Creates `dir` if needed and removes the data files already in it
// (QARBOnnn.DAT, QARBO.DAT), so that no stale file stays part of the new
// database; other files stay. False, with a message on standard error, on
// the first failure.
bool PrepareDirectory(const std::string& dir);

// QARBOnnn.DAT for a numbered file, QARBO.DAT for the last.
std::string DataFileName(const FilePlan& file);

// Writes `size` bytes from `bytes` as the file `name` in `dir`, in place of
// any file of that name. False, with a message on standard error, when the
// file cannot be created, written or closed.
bool WriteDataFile(const std::string& dir, const std::string& name, const unsigned char* bytes,
                   std::size_t size);

}  // namespace korvald::bench
