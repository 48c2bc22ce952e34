/*
 * Checks how a usage table turns a stream of record numbers and record ends into a range, capped
 * counts and deletion marks. A count stores its number and offset as the latest, and a later
 * record end is judged by its distance from that offset. The table must be initialised first, and
 * a file begun before its numbers are counted.
 */
#include "records/usage_table.h"

#include <gtest/gtest.h>

namespace korvald::records {
namespace {

class UsageTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRecordUsage(t_);
    BeginFileUsage(t_);
  }
  UsageTable t_;
};

TEST_F(UsageTableTest, StartsEmptyWithAnInvertedRange) {
  EXPECT_EQ(t_.lowestRecord, 32767);
  EXPECT_EQ(t_.highestRecord, 0);
  EXPECT_EQ(t_.lastRecordNumber, -1);
  EXPECT_TRUE(Unused(t_, 1));
  EXPECT_TRUE(Unused(t_, 32767));
}

TEST_F(UsageTableTest, FirstNumberSetsBothEndsOfTheRange) {
  // The empty range starts at 32767 and 0, so one number has to pull both ends to itself.
  CountRecordNumber(t_, 500, 1);
  EXPECT_EQ(t_.lowestRecord, 500);
  EXPECT_EQ(t_.highestRecord, 500);
  CountRecordNumber(t_, 32767, 100);
  CountRecordNumber(t_, 1, 200);
  EXPECT_EQ(t_.lowestRecord, 1);
  EXPECT_EQ(t_.highestRecord, 32767);
  EXPECT_EQ(t_.lastRecordNumber, 1);
  EXPECT_EQ(t_.lastRecordOffset, 200);
}

TEST_F(UsageTableTest, MarksWhenTheRecordEndComesWithinTheGap) {
  struct GapCase {
    std::int64_t gap;
    bool marked;
  };
  for (const GapCase c : {GapCase{17, true}, GapCase{18, false}, GapCase{1, true}}) {
    InitRecordUsage(t_);
    BeginFileUsage(t_);
    CountRecordNumber(t_, 9, 1000);
    // The gap runs from this second offset: 2017 marks number 9, 2018 does not.
    CountRecordNumber(t_, 9, 2000);
    MarkIfDeleted(t_, 2000 + c.gap);
    EXPECT_EQ(Marked(t_, 9), c.marked) << "gap " << c.gap;
    EXPECT_EQ(Occurrences(t_, 9), 2) << "gap " << c.gap;
    EXPECT_FALSE(Unused(t_, 9));
  }
}

TEST_F(UsageTableTest, ARecordEndMarksNothingBeforeANumberOrInAnotherFile) {
  MarkIfDeleted(t_, 5);  // no number yet: nothing to mark, nothing breaks
  for (int n = 1; n <= 32767; ++n) ASSERT_TRUE(Unused(t_, n));
  CountRecordNumber(t_, 3, 100);
  BeginFileUsage(t_);  // the next data file begins
  MarkIfDeleted(t_, 5);
  EXPECT_FALSE(Marked(t_, 3));
  EXPECT_EQ(t_.lastRecordNumber, 3);  // still shown in the next file's lines
}

TEST_F(UsageTableTest, OccurrencesSaturateBelowTheDeletionBit) {
  // The last pass counts at 10 * 199 + 1 = 1991, so the end at 1994 has a gap of 3.
  for (int i = 0; i < 200; ++i) CountRecordNumber(t_, 77, 10 * i + 1);
  EXPECT_EQ(Occurrences(t_, 77), 127);
  EXPECT_FALSE(Marked(t_, 77));
  MarkIfDeleted(t_, 1991 + 3);
  EXPECT_TRUE(Marked(t_, 77));
  EXPECT_EQ(Occurrences(t_, 77), 127);
}

}  // namespace
}  // namespace korvald::records
