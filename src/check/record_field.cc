#include "check/record_field.h"

#include "common/bytes.h"
#include "common/decimal.h"

namespace korvald::check {
namespace {

// Digits after "R#:" start three places after the "R".
constexpr std::int64_t kFirstDigitOffset = 3;
constexpr std::string_view kFieldStart = "R#:";
// The value of a field too large for a record number.
constexpr std::int32_t kValueCeiling = records::kHighestRecordNumber + 1;

// While the value is a record number its digits are the value's own, so
// nothing is kept; from the digit that makes it too large on, the
// significant digits are kept for showing (see DigitsOf).
void TakeDigit(FieldReading& field, int b) {
  const std::int32_t digit = b - '0';
  field.anyDigit = true;
  if (field.value > records::kHighestRecordNumber) {
    if (field.significantCount < static_cast<std::int64_t>(kKeptDigits)) {
      field.significant[static_cast<std::size_t>(field.significantCount)] =
          static_cast<std::uint8_t>(b);
    }
    ++field.significantCount;
    return;
  }
  if (field.value == 0 && digit == 0) {
    ++field.leadingZeros;
    return;
  }
  const std::int32_t next = field.value * 10 + digit;
  if (next <= records::kHighestRecordNumber) {
    field.value = next;
    return;
  }
  // The value's digits so far, then this one. Any value above the highest
  // record number is as bad as any other, so it stops growing here and
  // can never overflow.
  char digits[common::kLongestDecimal];
  const std::size_t n = common::PutDecimal(digits, field.value);
  for (std::size_t i = 0; i < n; ++i) field.significant[i] = static_cast<std::uint8_t>(digits[i]);
  field.significant[n] = static_cast<std::uint8_t>(b);
  field.significantCount = static_cast<std::int64_t>(n) + 1;
  field.value = kValueCeiling;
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
  // The walk gives bytes back only while the value is a record number, so
  // the digits are the value's; the bound only keeps a broken caller
  // inside them.
  char digits[common::kLongestDecimal];
  const std::size_t n = common::PutDecimal(digits, field.value);
  const std::int64_t at = digit - field.leadingZeros;
  return static_cast<std::uint8_t>(at < static_cast<std::int64_t>(n) ? digits[at] : digits[0]);
}

ShownDigits DigitsOf(const FieldReading& field) {
  ShownDigits shown;
  const std::int64_t kept = field.significantCount < static_cast<std::int64_t>(kKeptDigits)
                                ? field.significantCount
                                : static_cast<std::int64_t>(kKeptDigits);
  common::Append(shown, {reinterpret_cast<const char*>(field.significant.data()),
                         static_cast<std::size_t>(kept)});
  if (field.significantCount > kept) common::Append(shown, "...");
  return shown;
}

}  // namespace korvald::check
