/*
 * Pins how text of a fixed capacity cuts what does not fit.
 */
#include "common/bounded_text.h"

#include <gtest/gtest.h>

namespace korvald::common {
namespace {

TEST(BoundedTextTest, KeepsTheLeadingBytesUpToTheBound) {
  BoundedText<5> text;
  Assign(text, "abc");
  EXPECT_EQ(text.View(), "abc");
  // Three bytes are already held, so only "de" still fits.
  Append(text, "defgh");
  EXPECT_EQ(text.View(), "abcde");
  Assign(text, "123456789");
  EXPECT_EQ(text.View(), "12345");
  EXPECT_EQ((Join<4>("ab", "cd", "ef").View()), "abcd");
}

}  // namespace
}  // namespace korvald::common
