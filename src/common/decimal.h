// Decimal text of a signed number, without leading zeros or spaces.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace korvald::common {

struct DecimalText {
  char digits[24];
  std::size_t length;
  std::string_view View() const { return {digits, length}; }
};

inline DecimalText Decimal(std::int64_t value) {
  DecimalText text{};
  const auto result = std::to_chars(text.digits, text.digits + sizeof text.digits, value);
  text.length = static_cast<std::size_t>(result.ptr - text.digits);
  return text;
}

}  // namespace korvald::common
