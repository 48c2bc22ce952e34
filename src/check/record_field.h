// The record-number field: "R#:", one or more decimal digits, then the
// field-end byte. It belongs at the start of a file or directly after the
// record end "«PG»" CR LF of the previous record.
//
// The reader reads a field wherever it stands and says what its digits
// make; whether it stands where a field belongs is a separate question
// (AtRecordStart), which the scan asks and the harvest does not.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/bytes.h"
#include "records/usage_table.h"
#include "window/window.h"

namespace korvald::check {

enum class FieldOutcome : std::uint8_t {
  kNumber,     // a record number 1..32767: RecordNumberOf gives it
  kIrregular,  // digits missing, broken by another byte, not closed by the
               // field end, or all zeros
  kTooLarge,   // closed by the field end, but worth more than 32767
  kPending,    // the digits run on beyond the two blocks the window holds:
               // ContinueRecordNumber finishes it once the walk has read on
};

// The leading significant digits of a field kept, so that a field too
// large for a record number can be shown with what it holds.
inline constexpr std::size_t kKeptDigits = 12;

// A field being read. Between its "R" and the end of a pending digit run
// every byte is "#", ":" or a digit, so nothing else happens in the walk
// meanwhile and finishing the field later is the same as finishing it at
// once.
struct FieldReading {
  bool pending;
  std::int64_t fieldOffset;  // CurrentOffset() of the field's "R"
  std::int64_t nextOffset;   // 1-based file position of the next byte to read
  std::int32_t value;        // saturates just above the highest record number
  bool anyDigit;
  // The digits read: leading zeros, then the significant ones, which are
  // the value's own while it is a record number (FieldByte); once it is
  // too large, the first kKeptDigits of all significantCount are kept
  // (DigitsOf).
  std::int64_t leadingZeros;
  std::array<std::uint8_t, kKeptDigits> significant;
  std::int64_t significantCount;
};

// The value of a field too large for a record number (CannotBeARecordNumber)
// as text for a person: its significant digits, the first kKeptDigits of
// them followed by "..." when there are more.
using ShownDigits = common::BoundedText<kKeptDigits + 3>;
ShownDigits DigitsOf(const FieldReading& field);

// The record end "«PG»" CR LF stands in the six bytes before the "R".
inline constexpr std::int32_t kRecordEndBefore = -6;

// True when the window's current byte, the "R" of a field, stands directly
// after a record end. The start of a file is the caller's to know.
inline bool AtRecordStart(window::Window& w) {
  return window::MatchesAt(w, kRecordEndBefore, common::kRecordEnd);
}

// Reads the field whose "R" is the window's current byte; the caller has
// checked that "#:" follows. The value is that of the whole unbroken digit
// run, however long.
FieldOutcome ReadRecordNumber(window::Window& w, FieldReading& field);

// Reads on in a pending field as far as the window now holds; the outcome
// is kPending again while the digits go on.
FieldOutcome ContinueRecordNumber(window::Window& w, FieldReading& field);

// The number of a field read as kNumber.
inline std::int16_t RecordNumberOf(const FieldReading& field) {
  return static_cast<std::int16_t>(field.value);
}

// True when the field, pending or not, can no longer give a record number.
inline bool CannotBeARecordNumber(const FieldReading& field) {
  return field.value > records::kHighestRecordNumber;
}

// Byte i (0-based, from the "R") of a pending field, for a walk that held
// back the bytes it passed. Defined for the bytes before the one at which
// CannotBeARecordNumber became true.
std::uint8_t FieldByte(const FieldReading& field, std::int64_t i);

}  // namespace korvald::check
