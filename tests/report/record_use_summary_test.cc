#include "report/record_use_summary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "test_support.h"

namespace korvald::report {
namespace {

using korvald::testing::Cp437;
using korvald::testing::InDirectory;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;

struct Summary {
  std::string text;  // the report after its heading
  RecordUseCounts counts;
  std::string console;
};

// Counts (number, 1-based offset) pairs, marks at the given offsets, and
// writes the summary.
Summary Summarise(const std::vector<std::pair<std::int16_t, std::int64_t>>& counted,
                  const std::vector<std::int64_t>& recordEnds = {}) {
  TempDir dir;
  InDirectory in(dir.path());
  check::UsageTable usage;
  check::InitRecordUsage(usage);
  check::BeginFileUsage(usage);
  std::size_t nextEnd = 0;
  for (const auto& [n, offset] : counted) {
    while (nextEnd < recordEnds.size() && recordEnds[nextEnd] < offset) {
      check::MarkIfDeleted(usage, recordEnds[nextEnd++]);
    }
    check::CountRecordNumber(usage, n, offset);
  }
  while (nextEnd < recordEnds.size()) check::MarkIfDeleted(usage, recordEnds[nextEnd++]);

  Report r;
  InitReport(r);
  OpenReport(r, "db", false, {2026, 1, 5, 1, 9, 5, 7, 3});
  const std::size_t headingSize = r.file.used;
  const int consoleFd = open("CONSOLE", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  host::Console console;
  host::AttachConsole(console, consoleFd, false);
  const RecordUseCounts counts = ReportRecordUse(r, usage, console, "db");
  close(consoleFd);
  return {ReadFile("KORVALD.REP").substr(headingSize), counts, ReadFile("CONSOLE")};
}

std::string Expected(std::string_view range, std::string_view unused, std::string_view repeated,
                     std::string_view marked) {
  return Cp437("\r\n«LD=» Record number use «LD=»\r\n«TS25»«IP0,#1»\r\nRange\t" +
               std::string(range) + "\r\n\r\nUnused:\t" + std::string(unused) +
               "\r\n\r\nUsed more than once:\t" + std::string(repeated) +
               "\r\n\r\nMarked for deletion:\t" + std::string(marked) + "\r\n\r\n");
}

TEST(RecordUseSummaryTest, OneTwoTwoFive) {
  const Summary s = Summarise({{1, 1}, {2, 100}, {2, 200}, {5, 300}});
  EXPECT_EQ(s.text, Expected("1 ─ 5", "3 4 «MDUL»Count: 2«MDNM»", "2 «MDUL»Count: 1«MDNM»",
                             "«MDUL»Count: 0«MDNM»"));
  EXPECT_EQ(s.counts.unused, 2);
  EXPECT_EQ(s.counts.duplicates, 1);
  EXPECT_EQ(s.counts.deleted, 0);
  EXPECT_EQ(s.console, "Reporting on record number use...\nClosing db/KORVALD.REP\n");
}

TEST(RecordUseSummaryTest, NoNumberCounted) {
  const Summary s = Summarise({});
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
