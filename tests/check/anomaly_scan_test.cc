#include "check/anomaly_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace korvald::check {
namespace {

using korvald::testing::Cp437;
using korvald::testing::InDirectory;
using korvald::testing::ReadFile;
using korvald::testing::Readable;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

constexpr report::DateTime kSomeTime{2026, 12, 22, 2, 9, 5, 7, 3};
constexpr std::string_view kColumns = "Condition\tfileposition\tRec#\r\n\r\n";

// Scans each of `files` in turn, as one run, and gives back each file's
// report lines after its column heading, made readable, one per entry.
class ScanHarness {
 public:
  explicit ScanHarness(bool skipAscii255 = false) : skip_(skipAscii255) {}

  std::vector<std::vector<std::string>> Scan(const std::vector<std::string>& files) {
    InDirectory in(dir_.path());
    InitRecordUsage(usage);
    report::InitReport(report_);
    window::InitWindow(window_);
    report::OpenReport(report_, "here", skip_, kSomeTime);
    const int consoleFd = open("CONSOLE", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    host::Console console;
    host::AttachConsole(console, consoleFd, false);
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string name = "F";
      name += std::to_string(i);
      WriteFile(name, Cp437(files[i]));
      const int fd = open(name.c_str(), O_RDONLY);
      ScanFile({fd, name, "here", skip_}, window_, usage, report_, console);
    }
    report::CloseReport(report_);
    close(consoleFd);
    consoleText = ReadFile("CONSOLE");
    return Sections(ReadFile("KORVALD.REP"));
  }

  std::vector<std::string> ScanOne(const std::string& file) { return Scan({file}).at(0); }

  UsageTable usage;
  std::string consoleText;

 private:
  static std::vector<std::vector<std::string>> Sections(const std::string& report) {
    std::vector<std::vector<std::string>> sections;
    for (std::size_t at = report.find(kColumns); at != std::string::npos;
         at = report.find(kColumns, at)) {
      at += kColumns.size();
      std::vector<std::string> lines;
      for (std::size_t end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2) {
        if (end == at) break;  // the empty line before the next section
        lines.push_back(Readable(report.substr(at, end - at)));
      }
      sections.push_back(lines);
    }
    return sections;
  }

  bool skip_;
  TempDir dir_;
  report::Report report_;
  window::Window window_;
};

constexpr std::string_view kNothing = "Nothing to report for this file";

struct ScanCase {
  const char* name;
  std::string data;
  std::vector<std::string> lines;  // TAB written as <TAB>
};

TEST(AnomalyScanTest, ReportsEachDamageWithItsOffsetAndTheLastNumber) {
  const std::string rec = "R#:5·\r\nName·\r\n«PG»\r\n";  // 20 bytes
  const std::vector<ScanCase> cases = {
      {"clean record", rec, {std::string(kNothing)}},
      {"empty file", "", {std::string(kNothing)}},
      {"line without an end", "R#:5·\r\nName\r\n«PG»\r\n",
       {"Odd field/record end<TAB>11<TAB>5"}},
      {"lone CR after a field end", "R#:5·\rx", {"Odd Carriage Return<TAB>5<TAB>5"}},
      {"lone CR after text gives both, line end first", "R#:5·\r\nab\rc",
       {"Odd field/record end<TAB>9<TAB>5", "Odd Carriage Return<TAB>9<TAB>5"}},
      {"CR as the last byte", "R#:5·\r", {"Odd Carriage Return<TAB>5<TAB>5"}},
      {"lone LF", "R#:5·\r\nab\ncd·\r\n", {"Odd LineFeed<TAB>9<TAB>5"}},
      {"LF as the first byte", "\nR#:5·\r\n", {"Odd LineFeed<TAB>0<TAB>-1"}},
      {"tilde", rec + "R#:6·\r\na~b·\r\n«PG»\r\n", {"Tilde<TAB>28<TAB>6"}},
      {"0xFF", "R#:5·\r\naÿ·\r\n", {"ASCII 255<TAB>8<TAB>5"}},
      {"colon before a code", "R#:5·\r\nName:«MDBO»x·\r\n",
       {"a `:ÿAE' sequence<TAB>12<TAB>5"}},
      {"code close before a field end", "R#:5·\r\n«MDNM»·\r\n",
       {"a `ÿAF·' sequence<TAB>12<TAB>5"}},
      {"field after the first line in an odd spot", "R#:5·\r\nsee R#:6·\r\n",
       {"`R#:' in odd spot<TAB>11<TAB>5"}},
      {"field on the first line is counted", "x R#:5·\r\n", {std::string(kNothing)}},
      {"irregular field keeps the previous number", rec + "R#:7x·\r\n«PG»\r\n",
       {"Irregular `R#:' field?<TAB>20<TAB>5"}},
      {"value above the range", rec + "R#:40000·\r\n«PG»\r\n",
       {"Irregular `R#:' field?<TAB>20<TAB>5"}},
      {"an R elsewhere is ordinary", "R#:5·\r\nRoad R# R:·\r\n", {std::string(kNothing)}},
      {"record end straddling a block boundary",
       "R#:5·\r\n" + std::string(4096 - 7 - 4, 'x') + "·\r\n«PG»\r\nR#:6·\r\n«PG»\r\n",
       {std::string(kNothing)}},
  };
  for (const ScanCase& c : cases) {
    ScanHarness scan;
    EXPECT_EQ(scan.ScanOne(c.data), c.lines) << c.name;
  }
}

TEST(AnomalyScanTest, SwitchingOffAscii255KeepsItsPartInPatterns) {
  ScanHarness scan(/*skipAscii255=*/true);
  EXPECT_EQ(scan.ScanOne("R#:5·\r\naÿ·\r\nR#:4ÿ·\r\n"),
            std::vector<std::string>{"`R#:' in odd spot<TAB>12<TAB>5"});
  ScanHarness first(/*skipAscii255=*/true);
  EXPECT_EQ(first.ScanOne("R#:4ÿ·\r\n"),
            std::vector<std::string>{"Irregular `R#:' field?<TAB>0<TAB>-1"});
}

TEST(AnomalyScanTest, CountsNumbersAndMarksShortRecords) {
  ScanHarness scan;
  // 12 and 13 hold nothing but their number field; 14 is long enough to keep.
  scan.ScanOne("R#:12·\r\n«PG»\r\nR#:13·\r\n«PG»\r\nR#:14·\r\nName Surname·\r\n«PG»\r\n");
  EXPECT_TRUE(Marked(scan.usage, 12));
  EXPECT_TRUE(Marked(scan.usage, 13));
  EXPECT_FALSE(Marked(scan.usage, 14));
  EXPECT_EQ(Occurrences(scan.usage, 14), 1);
  EXPECT_EQ(scan.usage.lowestRecord, 12);
  EXPECT_EQ(scan.usage.highestRecord, 14);
}

TEST(AnomalyScanTest, NumbersCarryOverFilesButDeletionMarksDoNot) {
  ScanHarness scan;
  const auto sections = scan.Scan({"R#:8·\r\nLong enough field·\r\n«PG»\r\n",
                                   "«PG»\r\n~R#:9·\r\n«PG»\r\n"});
  // The second file's first line has no number of its own yet.
  EXPECT_EQ(sections.at(1), (std::vector<std::string>{"Tilde<TAB>6<TAB>8",
                                                     "`R#:' in odd spot<TAB>7<TAB>8"}));
  EXPECT_FALSE(Marked(scan.usage, 8));
  EXPECT_EQ(Occurrences(scan.usage, 9), 0);  // after the first CR: odd spot
}

TEST(AnomalyScanTest, AValueAboveTheRangeShowsErrorOnTheConsole) {
  ScanHarness scan;
  scan.ScanOne("R#:32768·\r\n");
  EXPECT_EQ(scan.consoleText, "Scanning file here/F0\nERROR\n");
}

}  // namespace
}  // namespace korvald::check
