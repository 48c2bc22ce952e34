// The in-memory host as a test's database: files put in its data
// directory, opened and read back without touching the disk.
#pragma once

#include <string>
#include <string_view>

#include "host/files.h"

namespace korvald::testing {

// Empties the memory host and makes its data directory current.
void StartMemoryDatabase();

// Gives `name` the raw `bytes`; the test fails when the host refuses.
void PutFile(std::string_view name, std::string_view bytes);

// Opens `name` for reading: kNoFile when it is not there.
host::FileHandle OpenFile(std::string_view name);

// The bytes of `name`, or nothing when it is not there.
bool HasFile(std::string_view name);
std::string FileBytes(std::string_view name);

}  // namespace korvald::testing
