// How often each record number 1..32767 occurs across the whole run, which
// numbers were marked for deletion, the range met, and the last number
// counted with the file position of its field.
//
// One byte per number: bits 0-6 count occurrences (saturating at 127),
// bit 7 is the deletion mark. Counts carry over from file to file; only
// the deletion mark looks at the current file alone.
#pragma once

#include <array>
#include <cstdint>

namespace korvald::records {

inline constexpr std::int16_t kLowestRecordNumber = 1;
inline constexpr std::int16_t kHighestRecordNumber = 32767;
// The last valid number before the first one is counted, as the report
// shows it.
inline constexpr std::int16_t kNoRecordNumber = -1;
// A record end whose CR comes less than this many bytes after the "R" of
// the record's number field marks the record for deletion.
inline constexpr std::int64_t kDeletionGap = 18;
inline constexpr std::uint8_t kDeletionMark = 0x80;
inline constexpr std::uint8_t kMaxOccurrences = 0x7F;

struct UsageTable {
  std::array<std::uint8_t, kHighestRecordNumber + 1> entry;  // entry[0] unused
  std::int16_t lowestRecord;
  std::int16_t highestRecord;
  std::int16_t lastRecordNumber;
  std::int64_t lastRecordOffset;  // 1-based position of the field's "R"
  // The last number was counted in the data file now being scanned.
  bool lastRecordInThisFile;
};

void InitRecordUsage(UsageTable& t);

// Called as each data file's scan begins: a record end in this file can
// only mark a record whose number was counted in it.
void BeginFileUsage(UsageTable& t);

// n in 1..32767; offset = CurrentOffset() at the field's "R".
void CountRecordNumber(UsageTable& t, std::int16_t n, std::int64_t offset);

// offset = CurrentOffset() at the CR of a record end.
void MarkIfDeleted(UsageTable& t, std::int64_t offset);

inline bool IsRecordNumber(std::int32_t n) {
  return n >= kLowestRecordNumber && n <= kHighestRecordNumber;
}
inline int Occurrences(const UsageTable& t, int n) {
  return t.entry[static_cast<std::size_t>(n)] & kMaxOccurrences;
}
inline bool Marked(const UsageTable& t, int n) {
  return (t.entry[static_cast<std::size_t>(n)] & kDeletionMark) != 0;
}
inline bool Unused(const UsageTable& t, int n) { return t.entry[static_cast<std::size_t>(n)] == 0; }
// No number was counted: the range is empty (32767 down to 0).
inline bool NoneCounted(const UsageTable& t) { return t.lowestRecord > t.highestRecord; }

}  // namespace korvald::records
