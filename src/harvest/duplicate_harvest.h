// KORVALD.DBL: a copy of every record whose number is used more than once.
//
// A second walk over all data files, in the scan's order. Harvesting
// starts at the "R" of a well-formed number field whose number occurs more
// than once and stops at the "R" of the next well-formed field whose
// number occurs at most once, or at the end of the data file. Every field
// counts wherever it stands. The file is the plain concatenation of the
// harvested bytes, written in pieces of HarvestBufferSize bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "check/record_field.h"
#include "check/usage_table.h"
#include "common/output_file.h"
#include "run/console.h"
#include "window/window.h"

namespace korvald::harvest {

// Not 1024: the buffer goes out each time it holds this many bytes.
inline constexpr std::size_t kHarvestBufferSize = 1026;
inline constexpr char kDuplicatesFileName[] = "KORVALD.DBL";

struct Harvest {
  common::OutputFile<kHarvestBufferSize> file;
  bool harvesting;
  // A number field whose digits run on beyond the window: until it is
  // known whether it switches harvesting, the bytes from its "R" are held
  // back (counted, and given back from the field's digits).
  check::FieldReading field;
  bool holdingBack;
  std::int64_t heldBack;
};

void InitHarvest(Harvest& h);

// Creates or empties KORVALD.DBL in the current directory and walks every
// data file present, first QARBO000.DAT upward to the first missing
// number, then QARBO.DAT.
void HarvestDuplicates(Harvest& h, window::Window& w, const check::UsageTable& usage,
                       run::Console& console, std::string_view dataDirectory);

}  // namespace korvald::harvest
