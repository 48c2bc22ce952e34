// The database at its limits: more than a thousand files, every record
// number in use, one number used hundreds of times, and a number field of
// thousands of digits.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fault/fault_support.h"
#include "process.h"
#include "records.h"
#include "report_reading.h"
#include "test_support.h"

namespace korvald::fault {
namespace {

using korvald::testing::Cp437;
using korvald::testing::FileExists;
using korvald::testing::KorvaldBinary;
using korvald::testing::Lines;
using korvald::testing::LineStartingWith;
using korvald::testing::ReadFile;
using korvald::testing::Record;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;
using korvald::testing::SameBytes;
using korvald::testing::SectionLines;
using korvald::testing::SectionNames;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

constexpr char kReport[] = "db/KORVALD.REP";
constexpr char kDuplicates[] = "db/KORVALD.DBL";
constexpr int kHighest = 32767;

std::string DataFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "QARBO%03d.DAT", number);
  return name;
}

// "«MDUL»Count: n«MDNM»", the end of every list line.
std::string CountTail(int count) {
  return std::string("\xAE") + "MDUL" + "\xAF" + "Count: " + std::to_string(count) + "\xAE" +
         "MDNM" + "\xAF";
}

std::string ListLine(std::string_view label, const std::vector<int>& numbers) {
  std::string line = std::string(label) + "\t";
  for (int n : numbers) line += std::to_string(n) + " ";
  return line + CountTail(static_cast<int>(numbers.size()));
}

class ScaleTest : public ::testing::Test {
 protected:
  ScaleTest() { mkdir((root_ / "db").c_str(), 0755); }

  std::string Report() const { return ReadFile(root_ / kReport); }

  RunResult RunHere(int openFileLimit = -1) {
    RunOptions o;
    o.cwd = root_ / "db";
    o.openFileLimit = openFileLimit;
    return RunWatched(KorvaldBinary(), o, root_.path(), {kReport, kDuplicates});
  }

  TempDir root_;
};

// 1001 numbered files: the one after QARBO999.DAT is QARBO1000.DAT, and
// the series still ends at the first missing number. Eight descriptors are
// enough for all of it (the three standard ones, the start directory held,
// the data directory's lock, an output, and the two a data file's open
// takes for a moment), so no file is left open behind the run.
TEST_F(ScaleTest, MoreThanAThousandFiles) {
  std::vector<std::string> sections;
  for (int i = 0; i <= 1000; ++i) {
    WriteFile(root_ / ("db/" + DataFileName(i)), Record(i + 1, "File " + std::to_string(i)));
    sections.push_back(DataFileName(i));
  }
  ASSERT_EQ(sections.back(), "QARBO1000.DAT");
  WriteFile(root_ / "db/QARBO1002.DAT", Record(5000, "Beyond the gap"));
  WriteFile(root_ / "db/QARBO.DAT", Record(1, "Number one again"));
  sections.push_back("QARBO.DAT");

  const RunResult r = RunHere(8);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = Report();
  EXPECT_EQ(SectionNames(report), sections);
  EXPECT_EQ(LineStartingWith(report, "Range\t"), "Range\t1 \xC4 1001");
  EXPECT_EQ(LineStartingWith(report, "Unused:"), ListLine("Unused:", {}));
  EXPECT_EQ(LineStartingWith(report, "Used more than once:"),
            ListLine("Used more than once:", {1}));
  EXPECT_EQ(ReadFile(root_ / kDuplicates), Record(1, "File 0") + Record(1, "Number one again"));
}

TEST_F(ScaleTest, EveryNumberUsedOnce) {
  std::string first, second;
  for (int n = 1; n <= kHighest; ++n) (n <= 16000 ? first : second) += Record(n, "Record body");
  WriteFile(root_ / "db/QARBO000.DAT", first);
  WriteFile(root_ / "db/QARBO001.DAT", second);

  const RunResult r = RunHere();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = Report();
  EXPECT_EQ(LineStartingWith(report, "Range\t"), "Range\t1 \xC4 32767");
  EXPECT_EQ(LineStartingWith(report, "Unused:"), ListLine("Unused:", {}));
  EXPECT_EQ(LineStartingWith(report, "Used more than once:"), ListLine("Used more than once:", {}));
  EXPECT_EQ(LineStartingWith(report, "Marked for deletion:"), ListLine("Marked for deletion:", {}));
  EXPECT_FALSE(FileExists(root_ / kDuplicates));
}

// The largest counts the summary can meet: every number repeated, and
// every number of the range unused but its two ends.
TEST_F(ScaleTest, EveryNumberUsedTwice) {
  std::string all;
  for (int n = 1; n <= kHighest; ++n) all += Record(n, "Record body");
  WriteFile(root_ / "db/QARBO000.DAT", all);
  WriteFile(root_ / "db/QARBO.DAT", all);

  const RunResult r = RunHere();
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<int> every;
  for (int n = 1; n <= kHighest; ++n) every.push_back(n);
  EXPECT_EQ(LineStartingWith(Report(), "Used more than once:"),
            ListLine("Used more than once:", every));
  EXPECT_TRUE(SameBytes(ReadFile(root_ / kDuplicates), all + all));
}

TEST_F(ScaleTest, OnlyTheLowestAndHighestNumberUsed) {
  WriteFile(root_ / "db/QARBO000.DAT", Record(kHighest, "Last") + Record(1, "First"));

  const RunResult r = RunHere();
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<int> unused;
  for (int n = 2; n < kHighest; ++n) unused.push_back(n);
  const std::string report = Report();
  EXPECT_EQ(LineStartingWith(report, "Range\t"), "Range\t1 \xC4 32767");
  EXPECT_EQ(LineStartingWith(report, "Unused:"), ListLine("Unused:", unused));
}

// Counts far beyond what the count bits hold: the number stays "used more
// than once", never turns marked for deletion or unused, and every one of
// its records is harvested.
TEST_F(ScaleTest, NumbersUsedHundredsOfTimes) {
  std::string data, harvested;
  std::vector<int> unused{8};
  for (int i = 0; i < 200; ++i) {
    const std::string seven = Record(7, "Seven, copy " + std::to_string(i));
    data += seven + Record(100 + i, "Used once");
    harvested += seven;
  }
  for (int i = 0; i < 256; ++i) {
    const std::string nine = Record(9, "Nine, copy " + std::to_string(i));
    data += nine;
    harvested += nine;
  }
  for (int n = 10; n < 100; ++n) unused.push_back(n);
  WriteFile(root_ / "db/QARBO000.DAT", data);

  const RunResult r = RunHere();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = Report();
  EXPECT_EQ(LineStartingWith(report, "Range\t"), "Range\t7 \xC4 299");
  EXPECT_EQ(LineStartingWith(report, "Unused:"), ListLine("Unused:", unused));
  EXPECT_EQ(LineStartingWith(report, "Used more than once:"),
            ListLine("Used more than once:", {7, 9}));
  EXPECT_EQ(LineStartingWith(report, "Marked for deletion:"), ListLine("Marked for deletion:", {}));
  EXPECT_TRUE(SameBytes(ReadFile(root_ / kDuplicates), harvested));
}

struct LongFieldCase {
  const char* label;
  std::size_t at;      // offset of the field's "R"
  std::string digits;  // between "R#:" and the field end
  int counted;         // the number the field gives, or 0 for an irregular field
  bool tooLarge;       // the console shows an ERROR line in each pass
};

void PrintTo(const LongFieldCase& c, std::ostream* os) { *os << c.label; }

// The value of a field is that of its whole digit run, however far the run
// goes beyond the two blocks the window holds at the field's "R": the
// field is finished once the walk has read that far. A field carrying the
// repeated number 5 is harvested whole, from its "R".
const LongFieldCase kLongFields[] = {
    {"TenThousandDigitsFromTheStart", 0, std::string(9998, '0') + "42", 42, false},
    {"TenThousandDigitsFromTheSecondHalf", 3000, std::string(9998, '0') + "42", 42, false},
    {"TenThousandNines", 0, std::string(10000, '9'), 0, true},
    {"TenThousandDigitsOfARepeatedNumber", 100, std::string(9999, '0') + "5", 5, false},
    {"AcrossTheBoundaryFromTheFirstHalf", 100, std::string(4998, '0') + "42", 42, false},
    {"AcrossTheBoundaryFromTheSecondHalf", 3000, std::string(4998, '0') + "42", 42, false},
    {"NinesAcrossTheBoundary", 3000, std::string(5000, '9'), 0, true},
    {"FieldEndIsTheWindowsLastByte", 3000, std::string(8192 - 3000 - 4 - 2, '0') + "42", 42, false},
    {"FieldEndIsOneByteBeyondTheWindow", 3000, std::string(8192 - 3000 - 3 - 2, '0') + "42", 42,
     false},
};

class LongFieldTest : public ::testing::TestWithParam<LongFieldCase> {};

TEST_P(LongFieldTest, ReadsTheWholeDigitRun) {
  const LongFieldCase& c = GetParam();
  TempDir root;
  mkdir((root / "db").c_str(), 0755);
  std::string data;
  if (c.at > 0) {
    const std::size_t frame = Record(1, "").size();
    data = Record(1, std::string(c.at - frame, 'f'));
  }
  ASSERT_EQ(data.size(), c.at);
  const std::string longRecord = "R#:" + c.digits + Cp437("·Long number·\r\n«PG»\r\n");
  data += longRecord;
  const std::string fives = Record(5, "After the long field") + Record(5, "Again ~");
  data += fives;
  WriteFile(root / "db/QARBO000.DAT", data);

  RunOptions o;
  o.cwd = root / "db";
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {kReport, kDuplicates});
  EXPECT_EQ(r.status, 0);
  const std::string report = ReadFile(root / kReport);
  std::vector<std::string> lines;
  if (c.counted == 0) {
    lines.push_back("Irregular `R#:' field?\t" + std::to_string(c.at) + "\t" +
                    (c.at > 0 ? "1" : "-1"));
  }
  lines.push_back("Tilde\t" + std::to_string(data.size() - Cp437("~·\r\n«PG»\r\n").size()) + "\t5");
  EXPECT_EQ(SectionLines(report, "QARBO000.DAT"), lines);
  EXPECT_NE(report.find("Used more than once:\t5 "), std::string::npos);
  const std::vector<std::string> console = Lines(r.err);
  EXPECT_EQ(std::count_if(console.begin(), console.end(),
                          [](const std::string& line) { return line.starts_with("ERROR: "); }),
            c.tooLarge ? 2 : 0)
      << r.err;
  if (c.counted > 0) {
    EXPECT_EQ(LineStartingWith(report, "Range\t"),
              "Range\t" + std::string(c.at > 0 ? "1" : "5") + " \xC4 " + std::to_string(c.counted));
  }
  EXPECT_EQ(ReadFile(root / kDuplicates), (c.counted == 5 ? longRecord : "") + fives);
}

INSTANTIATE_TEST_SUITE_P(NumberFields, LongFieldTest, ::testing::ValuesIn(kLongFields),
                         [](const auto& c) { return std::string(c.param.label); });

}  // namespace
}  // namespace korvald::fault
