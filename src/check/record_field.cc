#include "check/record_field.h"

#include "check/usage_table.h"
#include "common/bytes.h"

namespace korvald::check {
namespace {

// Digits after "R#:" start three places after the "R".
constexpr std::int64_t kFirstDigitOffset = 3;
// Any value above the highest record number is as bad as any other, so
// accumulation stops growing here and can never overflow.
constexpr std::int32_t kValueCeiling = kHighestRecordNumber + 1;

bool PlacedAtRecordStart(window::Window& w, bool atFileStart) {
  return atFileStart || window::MatchesAt(w, -6, common::kRecordEnd);
}

}  // namespace

std::int16_t ReadRecordNumber(window::Window& w, bool atFileStart, run::Console& console) {
  if (!PlacedAtRecordStart(w, atFileStart)) return kFieldInOddSpot;
  std::int32_t value = 0;
  bool anyDigit = false;
  for (std::int64_t i = window::CurrentPosition(w) + kFirstDigitOffset;; ++i) {
    const int b = window::ByteAt(w, i);
    if (common::IsDigit(b)) {
      value = value * 10 + (b - '0');
      if (value > kValueCeiling) value = kValueCeiling;
      anyDigit = true;
    } else if (b == common::kFieldEnd && anyDigit) {
      break;
    } else {
      return kIrregularField;
    }
  }
  if (value > kHighestRecordNumber) {
    run::ConsoleLine(console, "ERROR");
    return kIrregularField;
  }
  return static_cast<std::int16_t>(value);
}

}  // namespace korvald::check
