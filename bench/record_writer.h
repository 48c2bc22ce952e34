// Writes a data file's records into memory: text, markup and damage, each
// record exactly as long as planned. A file's bytes depend only on the
// seed, the file's index and its plan, so files come out the same whatever
// writer writes them and in whatever order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "damage.h"
#include "database_plan.h"
#include "random.h"
#include "record_text.h"

namespace korvald::bench {

// What a writer has written, for the summary.
struct Totals {
  std::array<std::uint64_t, kDamageKinds> damages;  // by Damage
  // CR, LF, "R", «, » and ·: the bytes the checker stops at.
  std::uint64_t specialBytes;
};

void AddTotals(Totals& sum, const Totals& more);

struct RecordWriter {
  std::uint64_t seed;
  Rng rng;
  DamageSchedule damage;
  Totals totals;
  std::vector<Byte> buffer;  // the file being written
  Byte* out;                 // next byte of buffer to write
};

// A writer for the database `options` describe, with zero totals.
void InitRecordWriter(RecordWriter& w, const Options& options);

// Writes the records `file` plans into w.buffer, whose first file.bytes
// bytes are then the file, and adds what it wrote to w.totals. False, with
// a message on standard error, when a record does not come out at its
// planned length (an internal error).
bool WriteFileRecords(RecordWriter& w, const Plan& plan, const FilePlan& file);

}  // namespace korvald::bench
