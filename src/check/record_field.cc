#include "check/record_field.h"

#include "common/bytes.h"

namespace korvald::check {
namespace {

// Digits after "R#:" start three places after the "R".
constexpr std::int64_t kFirstDigitOffset = 3;
constexpr std::string_view kFieldStart = "R#:";
// Any value above the highest record number is as bad as any other, so
// accumulation stops growing here and can never overflow.
constexpr std::int32_t kValueCeiling = records::kHighestRecordNumber + 1;

void TakeDigit(FieldReading& field, int b) {
  const std::int32_t digit = b - '0';
  field.anyDigit = true;
  if (field.value == 0 && digit == 0) {
    ++field.leadingZeros;
    return;
  }
  field.value = field.value * 10 + digit;
  if (field.value > kValueCeiling) field.value = kValueCeiling;
  if (field.significantCount < static_cast<std::int64_t>(kKeptDigits)) {
    field.significant[static_cast<std::size_t>(field.significantCount)] =
        static_cast<std::uint8_t>(b);
  }
  ++field.significantCount;
}

FieldOutcome Complete(const FieldReading& field) {
  if (field.value > records::kHighestRecordNumber) return FieldOutcome::kTooLarge;
  if (!records::IsRecordNumber(field.value)) return FieldOutcome::kIrregular;
  return FieldOutcome::kNumber;
}

// The byte that ended the digit run decides.
FieldOutcome EndOfDigits(FieldReading& field, int b) {
  field.pending = false;
  if (b == common::kFieldEnd && field.anyDigit) return Complete(field);
  return FieldOutcome::kIrregular;
}

}  // namespace

FieldOutcome ContinueRecordNumber(window::Window& w, FieldReading& field) {
  // Positions in the window's coordinates count from the current block.
  const std::int64_t blockStart = (w.blockNumber - 1) * window::kBlockSize;
  // Nearly always the digits and the byte after them lie in the current
  // block and are read in place.
  const std::size_t cur = w.currentBuffer;
  const std::uint8_t* bytes = window::BlockBytes(w, cur);
  const std::int64_t held = w.bytesInBuffer[cur];
  for (std::int64_t p = field.nextOffset - blockStart; p >= 1 && p <= held;
       ++p, ++field.nextOffset) {
    const int b = bytes[p - 1];
    if (!common::IsDigit(b)) return EndOfDigits(field, b);
    TakeDigit(field, b);
  }
  for (;; ++field.nextOffset) {
    const int b = window::ByteAt(w, field.nextOffset - blockStart);
    if (b == window::kNotHeld) {
      field.pending = true;
      return FieldOutcome::kPending;
    }
    if (!common::IsDigit(b)) return EndOfDigits(field, b);
    TakeDigit(field, b);
  }
}

FieldOutcome ReadRecordNumber(window::Window& w, FieldReading& field) {
  field.pending = false;
  field.fieldOffset = window::CurrentOffset(w);
  field.nextOffset = field.fieldOffset + kFirstDigitOffset;
  field.value = 0;
  field.anyDigit = false;
  field.leadingZeros = 0;
  field.significantCount = 0;
  return ContinueRecordNumber(w, field);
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
  if (kept >= field.significantCount || kept >= static_cast<std::int64_t>(kKeptDigits)) {
    return field.significant[0];
  }
  return field.significant[static_cast<std::size_t>(kept)];
}

ShownDigits DigitsOf(const FieldReading& field) {
  ShownDigits shown;
  const std::int64_t kept = field.significantCount < static_cast<std::int64_t>(kKeptDigits)
                                ? field.significantCount
                                : static_cast<std::int64_t>(kKeptDigits);
  common::Append(shown, {reinterpret_cast<const char*>(field.significant.data()),
                         static_cast<std::size_t>(kept)});
  if (field.significantCount > kept) common::Append(shown, "...");
  if (kept == 0) common::Append(shown, "0");
  return shown;
}

}  // namespace korvald::check
