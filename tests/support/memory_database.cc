/*
 * Passes a test's file calls to the memory host's shared state, which StartMemoryDatabase empties,
 * so it must run before PutFile.
 */
#include "memory_database.h"

#include <gtest/gtest.h>

#include "host/directories.h"
#include "host/memory/memory_host.h"

namespace korvald::testing {

void StartMemoryDatabase() {
  host::ResetMemoryHost();
  ASSERT_EQ(host::ChangeDirectory(std::string(host::kMemoryDataDirectory).c_str()), 0);
}

void PutFile(std::string_view name, std::string_view bytes) {
  ASSERT_TRUE(host::PutMemoryFile(name, bytes)) << name;
}

host::FileHandle OpenFile(std::string_view name) {
  // A view need not end in a null, so the string copy supplies one.
  return host::OpenForReading(std::string(name).c_str()).file;
}

bool HasFile(std::string_view name) { return host::MemoryFile(name).has_value(); }

// A missing file and an empty one both give an empty string; HasFile tells them apart.
std::string FileBytes(std::string_view name) {
  const auto bytes = host::MemoryFile(name);
  return bytes ? std::string(*bytes) : std::string();
}

}  // namespace korvald::testing
