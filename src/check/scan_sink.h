// Where the scan's findings go. The scan only reads and decides; whoever
// runs it connects the sink to the report, the usage table and the field
// index, so a test can collect the findings in memory instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "check/record_field.h"
#include "common/bytes.h"

namespace korvald::check {

// The byte-level irregularities, one observation line each.
enum class Finding : std::uint8_t {
  kOddLineFeed,          // an LF not preceded by CR
  kOddLineEnd,           // a CR after neither the field end nor "«PG»"
  kOddCarriageReturn,    // a CR not followed by LF
  kTilde,                // "~"
  kIrregularField,       // an "R#:" field at a record start that gives no number
  kFieldInOddSpot,       // an "R#:" field anywhere else
  kColonBeforeOpen,      // ":" directly before "«"
  kCloseBeforeFieldEnd,  // "»" directly before the field end
  kAscii255,             // a 0xFF byte, unless that check is off
};

// The observation texts of the report, code page 437 bytes, in the order
// of Finding. A bracket is not written itself: it stands as 0xFF and its
// hex value.
inline constexpr std::string_view kFindingTexts[] = {
    "Odd LineFeed",
    "Odd field/record end",
    "Odd Carriage Return",
    "Tilde",
    "Irregular `R#:' field?",
    "`R#:' in odd spot",
    "a `:" KORVALD_ASCII_255 "AE' sequence",
    "a `" KORVALD_ASCII_255 "AF" KORVALD_FIELD_END "' sequence",
    "ASCII 255",
};

// One "R#:" field read to its end, wherever it stands.
struct NumberField {
  std::int64_t offset;   // 1-based position of its "R"
  FieldOutcome outcome;  // never kPending
  std::int16_t number;   // for kNumber: 1..32767
  bool atRecordStart;    // at a file's start or directly after a record end
  bool operator==(const NumberField&) const = default;
};

// Calls through plain function pointers rather than virtual functions:
// a virtual call's sanitizer check needs a spare descriptor on its first
// call, which a run under a tight descriptor limit does not have.
struct ScanSink {
  void* owner;
  // `offset` is the 0-based position of the byte that set the check off;
  // `recordNumber` the last valid number of the run, -1 before any.
  void (*observation)(void* owner, Finding finding, std::int64_t offset, std::int16_t recordNumber);
  // Every field, in file order; a number at a record start is the one
  // that counts.
  void (*field)(void* owner, NumberField field);
  // The CR of a record end "«PG»" CR, at 1-based `offset`.
  void (*recordEnd)(void* owner, std::int64_t offset);
  // A field worth more than 32767, its "R" at 1-based `offset`, holding
  // `digits`, before its Field. One at a record start is said on the
  // console as soon as it is read; the harvest says every one.
  void (*tooLargeField)(void* owner, std::int64_t offset, const ShownDigits& digits,
                        bool atRecordStart);
};

}  // namespace korvald::check
