// The record-number field: "R#:", one or more decimal digits, then the
// field-end byte. It belongs at the start of a file or directly after the
// record end "«PG»" CR LF of the previous record.
#pragma once

#include <cstdint>

#include "run/console.h"
#include "window/window.h"

namespace korvald::check {

inline constexpr std::int16_t kFieldInOddSpot = -1;
inline constexpr std::int16_t kIrregularField = 0;

// Reads the field whose "R" is the window's current byte. The caller has
// checked that "#:" follows. `atFileStart` waives the placement test.
//
// Returns kFieldInOddSpot when the field stands elsewhere than at a record
// start (nothing more is read), kIrregularField when the digits are
// missing, broken by another byte, not closed by the field end, all zeros,
// or worth more than 32767 (which also writes the console line "ERROR"),
// and otherwise the record number 1..32767. The value is that of the whole
// unbroken digit run, however long.
std::int16_t ReadRecordNumber(window::Window& w, bool atFileStart, run::Console& console);

}  // namespace korvald::check
