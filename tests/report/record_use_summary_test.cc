/*
 * Feeds chosen record numbers and record ends into a usage table, writes its summary through a
 * real report and compares both the bytes and the returned counts. The helper interleaves the two
 * lists by offset, as a scan would meet them, and strips the heading so that the tests see only
 * the summary.
 */
#include "report/record_use_summary.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "memory_database.h"
#include "test_support.h"

namespace korvald::report {
namespace {

using korvald::testing::Cp437;

struct Summary {
  std::string text;  // the report after its heading
  RecordUseCounts counts;
};

// Counts (number, 1-based offset) pairs, marks at the given offsets, and
// writes the summary.
Summary Summarise(const std::vector<std::pair<std::int16_t, std::int64_t>>& counted,
                  const std::vector<std::int64_t>& recordEnds = {}) {
  testing::StartMemoryDatabase();
  records::UsageTable usage;
  records::InitRecordUsage(usage);
  records::BeginFileUsage(usage);
  std::size_t nextEnd = 0;
  for (const auto& [n, offset] : counted) {
    // An end is applied before the first number with a greater offset, so it meets the number
    // preceding it. Both lists need ascending offsets: the end at 205 is handled before 13 at 300
    // and marks 12, counted at 200.
    while (nextEnd < recordEnds.size() && recordEnds[nextEnd] < offset) {
      records::MarkIfDeleted(usage, recordEnds[nextEnd++]);
    }
    records::CountRecordNumber(usage, n, offset);
  }
  while (nextEnd < recordEnds.size()) records::MarkIfDeleted(usage, recordEnds[nextEnd++]);

  static Report r;  // its buffer is large for the stack
  InitReport(r);
  OpenReport(r, "db", false, {2026, 1, 5, 1, 9, 5, 7, 3});
  // The used count equals the heading's length only while the heading is still wholly in the
  // buffer.
  const std::size_t headingSize = r.file.used;
  const RecordUseCounts counts = ReportRecordUse(r, usage);
  // Closing writes out what is still buffered, so it must come before the file is read.
  CloseReport(r);
  return {testing::FileBytes("KORVALD.REP").substr(headingSize), counts};
}

std::string Expected(std::string_view range, std::string_view unused, std::string_view repeated,
                     std::string_view marked) {
  return Cp437("\r\n«LD=» Record number use «LD=»\r\n«TS25»«IP0,#1»\r\nRange\t" +
               std::string(range) + "\r\n\r\nUnused:\t" + std::string(unused) +
               "\r\n\r\nUsed more than once:\t" + std::string(repeated) +
               "\r\n\r\nMarked for deletion:\t" + std::string(marked) + "\r\n\r\n");
}

TEST(RecordUseSummaryTest, OneTwoTwoFive) {
  // Number 2 occurs twice but is one repeated number, hence a count of 1.
  const Summary s = Summarise({{1, 1}, {2, 100}, {2, 200}, {5, 300}});
  EXPECT_EQ(s.text, Expected("1 ─ 5", "3 4 «MDUL»Count: 2«MDNM»", "2 «MDUL»Count: 1«MDNM»",
                             "«MDUL»Count: 0«MDNM»"));
  EXPECT_EQ(s.counts.unused, 2);
  EXPECT_EQ(s.counts.duplicates, 1);
  EXPECT_EQ(s.counts.deleted, 0);
}

TEST(RecordUseSummaryTest, NoNumberCounted) {
  const Summary s = Summarise({});
  // With no number the range stays inverted, 32767 down to 0, so no number counts as unused.
  EXPECT_EQ(s.text, Expected("32767 ─ 0", "«MDUL»Count: 0«MDNM»", "«MDUL»Count: 0«MDNM»",
                             "«MDUL»Count: 0«MDNM»"));
  EXPECT_EQ(s.counts.duplicates, 0);
}

TEST(RecordUseSummaryTest, MarkedNumbersAndTheEdgesOfTheRange) {
  // 10 repeated and marked; 12 marked once; nothing outside 10..13 listed.
  const Summary s = Summarise({{10, 100}, {12, 200}, {13, 300}, {10, 400}}, {205, 410});
  EXPECT_EQ(s.text, Expected("10 ─ 13", "11 «MDUL»Count: 1«MDNM»", "10 «MDUL»Count: 1«MDNM»",
                             "10 12 «MDUL»Count: 2«MDNM»"));
}

}  // namespace
}  // namespace korvald::report
