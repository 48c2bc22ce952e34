// Decimal text of a signed number, without leading zeros or spaces: the
// program's one decimal writer. It lives in the lowest room so that the
// host (the console's progress, the fault trace, Windows error numbers)
// and every room above it (common/decimal.h) write numbers the same way.
// It asks nothing of the operating system.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvald::host {

// Longest decimal text of a 64-bit number, sign included.
inline constexpr std::size_t kLongestDecimal = 20;

// The count of decimal digits of `value`: the bit length tells it to
// within one, and one compare with a power of ten settles it.
inline std::size_t DecimalDigits(std::uint64_t value) {
  static constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, kLongestDecimal> powers{};
    std::uint64_t p = 1;
    for (std::uint64_t& power : powers) {
      power = p;
      p *= 10;  // past 10^19 it wraps, unused
    }
    return powers;
  }();
  // The digits of the largest number of each bit length (2^width - 1).
  static constexpr auto kDigitsOfWidth = [] {
    std::array<std::uint8_t, 65> digits{};
    for (std::size_t width = 0; width < digits.size(); ++width) {
      std::uint64_t largest = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
      std::uint8_t n = 1;
      while (largest >= 10) {
        largest /= 10;
        ++n;
      }
      digits[width] = n;
    }
    return digits;
  }();
  // 0 has the digits of 1, and setting the lowest bit changes no count.
  const std::uint64_t odd = value | 1;
  const std::size_t guess = kDigitsOfWidth[static_cast<std::size_t>(std::bit_width(odd))];
  return guess - (odd < kPowersOfTen[guess - 1] ? 1 : 0);
}

// Writes the digits of `rest` so that the last one ends just before
// `end`, two at a time from a table: for numbers past 16 digits, and
// where the byte order is not the one EightDigits assumes.
inline void PutDigitsBefore(char* end, std::uint64_t rest) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (rest >= 100) {
    const std::size_t pair = static_cast<std::size_t>(rest % 100) * 2;
    rest /= 100;
    end -= 2;
    end[0] = kPairs[pair];
    end[1] = kPairs[pair + 1];
  }
  if (rest >= 10) {
    const std::size_t pair = static_cast<std::size_t>(rest) * 2;
    end[-2] = kPairs[pair];
    end[-1] = kPairs[pair + 1];
  } else {
    end[-1] = static_cast<char>('0' + rest);
  }
}

inline constexpr std::uint64_t kTenToTheEighth = 100'000'000;

// The eight digits of `value` (under 10^8), leading zeros and all, as
// eight bytes in text order in memory (least significant byte first):
// each step splits every lane of the word in two with one multiply and
// one shift, all lanes at once (x / 10000, then / 100, then / 10, the
// quotients exact for the lane sizes).
inline std::uint64_t EightDigits(std::uint64_t value) {
  std::uint64_t lanes = (value / 10000) | (value % 10000) << 32;
  std::uint64_t tens = ((lanes * 10486) >> 20) & 0x0000007F'0000007Fu;  // lane / 100
  lanes = tens | (lanes - tens * 100) << 16;
  tens = ((lanes * 103) >> 10) & 0x000F000F'000F000Fu;  // lane / 10
  lanes = tens | (lanes - tens * 10) << 8;
  return lanes + 0x30303030'30303030u;  // '0' in every byte
}

// The last `count` (1 to 8) of the eight digits of `value`, stored as one
// eight-byte word at `out`: the bytes past them are zeros, later
// overwritten.
inline void PutLastDigits(char* out, std::uint64_t value, std::size_t count) {
  const std::uint64_t text = EightDigits(value) >> (8 * (8 - count));
  std::memcpy(out, &text, sizeof text);
}

// Writes `value` in decimal at `out` (room for kLongestDecimal bytes,
// which it may use past the digits) and returns the count: the report's
// hot path (a badly damaged database has millions of observation lines),
// so the count first, then the digits eight at a time, in place.
inline std::size_t PutDecimal(char* out, std::int64_t value) {
  std::size_t sign = 0;
  std::uint64_t rest = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out = '-';
    sign = 1;
    rest = 0 - rest;
  }
  const std::size_t digits = DecimalDigits(rest);
  char* const at = out + sign;
  if constexpr (std::endian::native == std::endian::little) {
    if (digits <= 8) {
      PutLastDigits(at, rest, digits);
      return sign + digits;
    }
    if (digits <= 16) {
      PutLastDigits(at, rest / kTenToTheEighth, digits - 8);
      PutLastDigits(at + digits - 8, rest % kTenToTheEighth, 8);
      return sign + digits;
    }
  }
  PutDigitsBefore(at + digits, rest);
  return sign + digits;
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
