// The record-number field: "R#:", one or more decimal digits, then the
// field-end byte. It belongs at the start of a file or directly after the
// record end "«PG»" CR LF of the previous record.
#pragma once

#include <array>
#include <cstdint>

#include "check/usage_table.h"
#include "host/console.h"
#include "window/window.h"

namespace korvald::check {

inline constexpr std::int16_t kFieldInOddSpot = -1;
inline constexpr std::int16_t kIrregularField = 0;
// The digits run on beyond the two blocks the window holds: the field is
// finished by ContinueRecordNumber once the walk has read further.
inline constexpr std::int16_t kFieldPending = -2;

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
  // The digits read while the value was still a record number: leading
  // zeros, then up to five significant ones (see FieldByte).
  std::int64_t leadingZeros;
  std::array<std::uint8_t, 5> significant;
  std::int32_t significantCount;
};

// Reads the field whose "R" is the window's current byte. The caller has
// checked that "#:" follows. `atFileStart` waives the placement test.
//
// Returns kFieldInOddSpot when the field stands elsewhere than at a record
// start (nothing more is read), kIrregularField when the digits are
// missing, broken by another byte, not closed by the field end, all zeros,
// or worth more than 32767 (which also writes the console line "ERROR"),
// kFieldPending when the digit run goes on beyond the window, and
// otherwise the record number 1..32767. The value is that of the whole
// unbroken digit run, however long.
std::int16_t ReadRecordNumber(window::Window& w, bool atFileStart, host::Console& console,
                              FieldReading& field);

// Reads on in a pending field as far as the window now holds. Returns as
// ReadRecordNumber does (kFieldPending again while it goes on).
std::int16_t ContinueRecordNumber(window::Window& w, host::Console& console, FieldReading& field);

// The same reading the harvest's way, for a field the scan does not count
// (one in an odd spot): the placement test waived and no console line.
// Returns as ReadRecordNumber does, never kFieldInOddSpot.
std::int16_t ReadRecordNumberQuietly(window::Window& w, FieldReading& field);
std::int16_t ContinueRecordNumberQuietly(window::Window& w, FieldReading& field);

// True when the field, pending or not, can no longer give a record number.
inline bool CannotBeARecordNumber(const FieldReading& field) {
  return field.value > kHighestRecordNumber;
}

// Byte i (0-based, from the "R") of a pending field, for a walk that held
// back the bytes it passed. Defined for the bytes before the one at which
// CannotBeARecordNumber became true.
std::uint8_t FieldByte(const FieldReading& field, std::int64_t i);

}  // namespace korvald::check
