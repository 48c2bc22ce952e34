#include "check/record_field.h"

#include "check/usage_table.h"
#include "common/bytes.h"

namespace korvald::check {
namespace {

// Digits after "R#:" start three places after the "R".
constexpr std::int64_t kFirstDigitOffset = 3;
constexpr std::string_view kFieldStart = "R#:";
// Any value above the highest record number is as bad as any other, so
// accumulation stops growing here and can never overflow.
constexpr std::int32_t kValueCeiling = kHighestRecordNumber + 1;

bool PlacedAtRecordStart(window::Window& w, bool atFileStart) {
  return atFileStart || window::MatchesAt(w, -6, common::kRecordEnd);
}

void TakeDigit(FieldReading& field, int b) {
  const std::int32_t digit = b - '0';
  field.anyDigit = true;
  if (field.value == 0 && digit == 0) {
    ++field.leadingZeros;
    return;
  }
  field.value = field.value * 10 + digit;
  if (field.value > kValueCeiling) field.value = kValueCeiling;
  if (field.value <= kHighestRecordNumber && field.significantCount < 5) {
    field.significant[static_cast<std::size_t>(field.significantCount++)] =
        static_cast<std::uint8_t>(b);
  }
}

// `console` is nullptr for a quiet reading.
std::int16_t Complete(const FieldReading& field, host::Console* console) {
  if (field.value > kHighestRecordNumber) {
    if (console != nullptr) host::ConsoleLine(*console, "ERROR");
    return kIrregularField;
  }
  return static_cast<std::int16_t>(field.value);
}

std::int16_t Continue(window::Window& w, host::Console* console, FieldReading& field) {
  // Positions in the window's coordinates count from the current block.
  const std::int64_t blockStart = (w.blockNumber - 1) * window::kBlockSize;
  for (;; ++field.nextOffset) {
    const int b = window::ByteAt(w, field.nextOffset - blockStart);
    if (b == window::kNotHeld) {
      field.pending = true;
      return kFieldPending;
    }
    if (common::IsDigit(b)) {
      TakeDigit(field, b);
      continue;
    }
    field.pending = false;
    if (b == common::kFieldEnd && field.anyDigit) return Complete(field, console);
    return kIrregularField;
  }
}

std::int16_t Read(window::Window& w, bool atFileStart, host::Console* console,
                  FieldReading& field) {
  field.pending = false;
  if (!PlacedAtRecordStart(w, atFileStart)) return kFieldInOddSpot;
  field.fieldOffset = window::CurrentOffset(w);
  field.nextOffset = field.fieldOffset + kFirstDigitOffset;
  field.value = 0;
  field.anyDigit = false;
  field.leadingZeros = 0;
  field.significantCount = 0;
  return Continue(w, console, field);
}

}  // namespace

std::int16_t ReadRecordNumber(window::Window& w, bool atFileStart, host::Console& console,
                              FieldReading& field) {
  return Read(w, atFileStart, &console, field);
}

std::int16_t ContinueRecordNumber(window::Window& w, host::Console& console, FieldReading& field) {
  return Continue(w, &console, field);
}

std::int16_t ReadRecordNumberQuietly(window::Window& w, FieldReading& field) {
  return Read(w, true, nullptr, field);
}

std::int16_t ContinueRecordNumberQuietly(window::Window& w, FieldReading& field) {
  return Continue(w, nullptr, field);
}

std::uint8_t FieldByte(const FieldReading& field, std::int64_t i) {
  if (i < kFirstDigitOffset)
    return static_cast<std::uint8_t>(kFieldStart[static_cast<std::size_t>(i)]);
  const std::int64_t digit = i - kFirstDigitOffset;
  if (digit < field.leadingZeros) return '0';
  // The walk gives bytes back before it passes the sixth significant
  // digit, so this never runs past what was kept; the bound only keeps a
  // broken caller inside the array.
  const std::int64_t kept = digit - field.leadingZeros;
  if (kept >= field.significantCount) return field.significant[0];
  return field.significant[static_cast<std::size_t>(kept)];
}

}  // namespace korvald::check
