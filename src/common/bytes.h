// The bytes that carry meaning in data files and in the report. Everything
// is code page 437 and handled as raw bytes, never converted.
#pragma once

#include <cstdint>

namespace korvald::common {

inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kNumberSign = 0x23;     // '#' of "R#:"
inline constexpr std::uint8_t kColon = 0x3A;          // ':'
inline constexpr std::uint8_t kRecordMarker = 0x52;   // 'R' of "R#:"
inline constexpr std::uint8_t kTilde = 0x7E;          // '~'
inline constexpr std::uint8_t kDelete = 0x7F;         // '⌂'
inline constexpr std::uint8_t kCodeOpen = 0xAE;       // '«'
inline constexpr std::uint8_t kCodeClose = 0xAF;      // '»'
inline constexpr std::uint8_t kFieldEnd = 0xFA;       // '·'
inline constexpr std::uint8_t kBlackSquare = 0xFE;    // '■'
inline constexpr std::uint8_t kAscii255 = 0xFF;

// The same roles as string pieces, for building texts. Kept as separate
// literals because a hex escape would swallow a following hex letter.
#define KORVALD_FIELD_END "\xFA"
#define KORVALD_CODE_OPEN "\xAE"
#define KORVALD_CODE_CLOSE "\xAF"
#define KORVALD_ASCII_255 "\xFF"
#define KORVALD_RANGE_DASH "\xC4"

// "«PG»" CR LF, the end of every record.
inline constexpr char kRecordEnd[] =
    KORVALD_CODE_OPEN "PG" KORVALD_CODE_CLOSE "\r\n";
inline constexpr char kPageCode[] = KORVALD_CODE_OPEN "PG" KORVALD_CODE_CLOSE;

inline constexpr bool IsDigit(int b) { return b >= '0' && b <= '9'; }

}  // namespace korvald::common
