// Decimal text of a signed number, without leading zeros or spaces: the
// program's one decimal writer. It lives in the lowest room so that the
// host (the console's progress, the fault trace, Windows error numbers)
// and every room above it (common/decimal.h) write numbers the same way.
// It asks nothing of the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvald::host {

// Longest decimal text of a 64-bit number, sign included.
inline constexpr std::size_t kLongestDecimal = 20;

// Writes `value` in decimal at `out` (room for kLongestDecimal bytes) and
// returns the count: the report's hot path (a badly damaged database has
// millions of observation lines), so two digits at a time from a table
// and no library call.
inline std::size_t PutDecimal(char* out, std::int64_t value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char reversed[kLongestDecimal];
  std::size_t n = 0;
  std::uint64_t rest =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  while (rest >= 100) {
    const std::size_t pair = static_cast<std::size_t>(rest % 100) * 2;
    rest /= 100;
    reversed[n++] = kPairs[pair + 1];
    reversed[n++] = kPairs[pair];
  }
  if (rest >= 10) {
    const std::size_t pair = static_cast<std::size_t>(rest) * 2;
    reversed[n++] = kPairs[pair + 1];
    reversed[n++] = kPairs[pair];
  } else {
    reversed[n++] = static_cast<char>('0' + rest);
  }
  std::size_t k = 0;
  if (value < 0) out[k++] = '-';
  while (n > 0) out[k++] = reversed[--n];
  return k;
}

// The same, right-aligned in at least `width` bytes with `fill` in front
// ("  7", "007"); `out` must have room for the larger of the two. For
// numbers that are never negative.
inline std::size_t PutDecimal(char* out, std::int64_t value, std::size_t width, char fill) {
  char digits[kLongestDecimal];
  const std::size_t n = PutDecimal(digits, value);
  std::size_t k = 0;
  for (; k + n < width; ++k) out[k] = fill;
  for (std::size_t i = 0; i < n; ++i) out[k++] = digits[i];
  return k;
}

struct DecimalText {
  char digits[kLongestDecimal];
  std::size_t length;
  std::string_view View() const { return {digits, length}; }
};

inline DecimalText Decimal(std::int64_t value) {
  DecimalText text;
  text.length = PutDecimal(text.digits, value);
  return text;
}

}  // namespace korvald::host
