/*
 * Keeps occurrence counts, deletion marks and the range of record numbers, updated as the scan
 * meets number fields and record ends.
 */
#include "records/usage_table.h"

namespace korvald::records {

void InitRecordUsage(UsageTable& t) {
  t.entry.fill(0);
  // Reversed bounds let the first number set both: 5 gives 5 to 5.
  t.lowestRecord = kHighestRecordNumber;
  t.highestRecord = 0;
  t.lastRecordNumber = kNoRecordNumber;
  t.lastRecordOffset = 0;
  t.lastRecordInThisFile = false;
}

void BeginFileUsage(UsageTable& t) { t.lastRecordInThisFile = false; }

void CountRecordNumber(UsageTable& t, std::int16_t n, std::int64_t offset) {
  std::uint8_t& e = t.entry[static_cast<std::size_t>(n)];
  // Counting past 127 would carry into the deletion mark.
  if ((e & kMaxOccurrences) < kMaxOccurrences) ++e;
  if (n > t.highestRecord) t.highestRecord = n;
  if (n < t.lowestRecord) t.lowestRecord = n;
  t.lastRecordNumber = n;
  t.lastRecordOffset = offset;
  t.lastRecordInThisFile = true;
}

void MarkIfDeleted(UsageTable& t, std::int64_t offset) {
  if (!t.lastRecordInThisFile) return;
  // With "R" at 100, a CR at 117 marks; at 118 it doesn't.
  if (offset - t.lastRecordOffset < kDeletionGap) {
    t.entry[static_cast<std::size_t>(t.lastRecordNumber)] |= kDeletionMark;
  }
}

}  // namespace korvald::records
