// The one decimal writer: every count of digits, both signs, the ends of
// the 64-bit range, and the width form, against the standard library's
// text of the same numbers.
#include "host/decimal.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvald::host {
namespace {

// Around every power of ten (where the count of digits changes) and every
// power of two (where the bit length does), and the ends of the range.
std::vector<std::int64_t> EdgeValues() {
  std::vector<std::int64_t> values{0, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
  std::int64_t ten = 1;
  for (int i = 0; i <= 18; ++i) {
    for (std::int64_t v : {ten - 1, ten, ten + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
    if (i < 18) ten *= 10;
  }
  for (int bit = 0; bit < 63; ++bit) {
    const std::int64_t two = std::int64_t{1} << bit;
    for (std::int64_t v : {two - 1, two, two + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  return values;
}

TEST(DecimalTest, EveryDigitCountAndSignReadsAsTheNumber) {
  for (const std::int64_t v : EdgeValues()) {
    // Bytes past the digits may be used; the count says where the text ends.
    char out[kLongestDecimal + 1];
    const std::size_t n = PutDecimal(out, v);
    ASSERT_LE(n, kLongestDecimal);
    EXPECT_EQ(std::string(out, n), std::to_string(v));
  }
}

TEST(DecimalTest, DigitCountsChangeAtEveryPowerOfTen) {
  std::uint64_t ten = 1;
  for (std::size_t digits = 1; digits <= 19; ++digits, ten *= 10) {
    EXPECT_EQ(DecimalDigits(ten), digits) << ten;
    if (ten > 1) {
      EXPECT_EQ(DecimalDigits(ten - 1), digits - 1) << ten - 1;
    }
  }
  EXPECT_EQ(DecimalDigits(0), 1u);
  EXPECT_EQ(DecimalDigits(std::numeric_limits<std::uint64_t>::max()), 20u);
}

TEST(DecimalTest, WidthFormPadsInFront) {
  const struct {
    std::int64_t value;
    std::size_t width;
    char fill;
    const char* text;
  } cases[] = {{7, 3, ' ', "  7"}, {7, 3, '0', "007"}, {1234, 3, '0', "1234"}, {0, 1, '0', "0"}};
  for (const auto& c : cases) {
    char out[kLongestDecimal];
    EXPECT_EQ(std::string(out, PutDecimal(out, c.value, c.width, c.fill)), c.text) << c.value;
  }
}

}  // namespace
}  // namespace korvald::host
