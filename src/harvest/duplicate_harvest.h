// KORVALD.DBL: a copy of every record whose number is used more than once.
//
// A second pass over all data files, in the scan's order (the driver hands
// them over one at a time). Harvesting starts at the "R" of a well-formed
// number field whose number occurs more than once and stops at the "R" of
// the next well-formed field whose number occurs at most once, or at the
// end of the data file. Every field counts wherever it stands. The file is
// the plain concatenation of the harvested bytes, written in pieces of
// kHarvestBufferSize bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "check/record_field.h"
#include "common/output_file.h"
#include "records/field_index.h"
#include "records/usage_table.h"
#include "window/window.h"

namespace korvald::harvest {

// Not 1024: the buffer goes out each time it holds this many bytes.
inline constexpr std::size_t kHarvestBufferSize = 1026;
// Room for reading bytes again by position: a held-back field's (see
// below), or the runs copied by the field index. Large reads: the writes
// stay those of the 1026-byte buffer whatever this is.
inline constexpr std::size_t kGiveBackBufferSize = 128 * 1024;

// What the harvest has to tell on the way: a field worth more than
// 32767, its "R" at 1-based `offset`, holding `digits` (as
// check::DigitsOf shows them), which leaves harvesting as it was. A plain
// function pointer, as the scan's sink (check/scan_sink.h).
struct HarvestSink {
  void* owner;
  void (*tooLargeField)(void* owner, std::int64_t offset, std::string_view digits);
};

struct Harvest {
  common::OutputFile<kHarvestBufferSize> file;
  bool harvesting;
  // A number field whose digits run on beyond the window: until the field
  // reader has decided (and the sink heard of a field too large), the
  // bytes from its "R" are held back, counted, and then given back: made
  // again from the field's digits, or read again from the data file when
  // there are too many to keep.
  check::FieldReading field;
  bool holdingBack;
  std::int64_t heldBack;
  host::FileHandle dataFile;  // the data file being walked
  // Records copied: fields of a repeated number met, in all files.
  std::int64_t recordsHarvested;
  std::array<std::uint8_t, kGiveBackBufferSize> givenBack;
};

void InitHarvest(Harvest& h);

// Creates KORVALD.DBL in the current directory as a new file, giving
// others no more access than `like`.
void BeginHarvest(Harvest& h, host::AccessBits like);

// Harvests the open data file `file` named `name`; the caller closes it.
// When `index` holds the file as it is now (the same file, the same size,
// not written since the scan began), every field the copy would go across
// or stop at still reads as indexed, and the window takes the skipping
// walk, only the harvested runs are read, by positioned reads handed to
// the output buffer; a failed read is an IoFailure (code 100) as a failed
// block read is. Otherwise, and always for the per-byte walk, which is the
// reference the index is checked against, the file is walked. The writes,
// failures and what the sink hears are the same either way. A file that
// has become shorter since the scan ends where it now ends.
void HarvestFile(Harvest& h, window::Window& w, const records::UsageTable& usage,
                 const records::FieldIndex& index, host::FileHandle file, std::string_view name,
                 const HarvestSink& sink);

// Writes what is left in the buffer and closes KORVALD.DBL.
void EndHarvest(Harvest& h);

}  // namespace korvald::harvest
