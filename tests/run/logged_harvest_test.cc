// The harvest from the scan's field log against the harvest that walks
// every file again: whole runs over the same database, with the log
// holding every file, some of them or none, must give the same
// KORVALD.DBL, console text and report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/console.h"
#include "process.h"
#include "records/field_index.h"
#include "report_reading.h"
#include "run/driver.h"
#include "test_support.h"
#include "window/window.h"

namespace korvald::run {
namespace {

using korvald::testing::Cp437;
using korvald::testing::FileExists;
using korvald::testing::ReadFile;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

using Files = std::vector<std::pair<std::string, std::string>>;  // name, bytes

struct Outcome {
  std::string report;  // Date and Time lines masked: they differ from run to run
  std::string duplicates;
  bool harvested = false;
  std::string console;
  std::size_t filesLogged = 0;
  bool operator==(const Outcome& o) const {
    return report == o.report && duplicates == o.duplicates && harvested == o.harvested &&
           console == o.console;
  }
};

using korvald::testing::WithoutClock;

// One whole run over `directory` with the skipping walk, the log taking at
// most `limit` fields (0: the harvest walks every file).
Outcome RunOnce(const std::string& directory, std::size_t limit) {
  for (const char* output : {"KORVALD.REP", "KORVALD.DBL"})
    unlink((directory + "/" + output).c_str());
  static Program program;  // too large for the stack
  InitProgram(program);
  program.window.walkKind = window::WalkKind::kSkipping;
  program.fields.limit = limit;
  const std::string consolePath = directory + "/CONSOLE.TXT";
  const int consoleFd = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  host::AttachConsole(program.console, consoleFd, false);
  const char* argv[] = {"korvald", directory.c_str()};
  EXPECT_EQ(RunProgram(program, 2, argv), 0);
  close(consoleFd);
  Outcome out;
  out.report = WithoutClock(ReadFile(directory + "/KORVALD.REP"));
  out.harvested = FileExists(directory + "/KORVALD.DBL");
  if (out.harvested) out.duplicates = ReadFile(directory + "/KORVALD.DBL");
  out.console = ReadFile(consolePath);
  out.filesLogged = program.fields.files;
  return out;
}

// Runs `files` walking every file, then with the log bounded by each of
// `limits`; checks the outcomes are the same and gives the first.
Outcome ExpectSameOutcome(const Files& files, const std::vector<std::size_t>& limits,
                          const std::string& what) {
  TempDir dir;
  for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
  const Outcome walked = RunOnce(dir.path(), 0);
  for (std::size_t limit : limits) {
    const Outcome logged = RunOnce(dir.path(), limit);
    if (limit == records::kIndexedFieldCapacity) {
      EXPECT_EQ(logged.filesLogged, files.size()) << what << ": every file from the log";
    }
    EXPECT_TRUE(logged == walked) << what << ", log of " << limit << " fields:\n"
                                  << logged.console << "---- walked:\n"
                                  << walked.console;
  }
  return walked;
}

const std::string kR6 = Cp437("R#:6·\r\nSix·\r\n«PG»\r\n");
const std::string kR7a = Cp437("R#:7·\r\nSeven A·\r\n«PG»\r\n");
const std::string kR7b = Cp437("R#:7·\r\nSeven B·\r\n«PG»\r\n");
const std::string kR8 = Cp437("R#:8·\r\nEight·\r\n«PG»\r\n");
const std::string kR5 = Cp437("R#:5·\r\nFive·\r\n«PG»\r\n");

// Where the harvest reads a field otherwise than the scan, the log must
// hold the harvest's reading.
TEST(LoggedHarvestTest, FieldsTheScanReadsOtherwiseSwitchAsInTheWalk) {
  const std::string digits(9000, '0');
  const std::string nines(9000, '9');
  struct Case {
    const char* name;
    Files files;
    std::string expected;  // KORVALD.DBL
    int errorLines;        // ERROR lines of the whole run
  };
  const std::vector<Case> cases = {
      {"a field in an odd spot switches harvesting on",
       {{"QARBO000.DAT", kR6 + Cp437("see R#:7·\r\n") + kR8 + kR7a + kR7b}},
       Cp437("R#:7·\r\n") + kR7a + kR7b,
       0},
      {"a field in an odd spot switches it off",
       {{"QARBO000.DAT", kR7a + Cp437("see R#:6·\r\n«PG»\r\n") + kR7b + kR6}},
       kR7a + Cp437("see ") + kR7b,
       0},
      {"a field in an odd spot too large: ERROR in the harvest only, harvesting stays on",
       {{"QARBO000.DAT", kR7a + Cp437("x R#:40000·\r\n") + kR8 + kR7b}},
       kR7a + Cp437("x R#:40000·\r\n") + kR7b,
       1},
      {"a field in place too large: ERROR in both passes",
       {{"QARBO000.DAT", kR7a + Cp437("R#:99999·\r\n«PG»\r\n") + kR8 + kR7b}},
       kR7a + Cp437("R#:99999·\r\n«PG»\r\n") + kR7b,
       2},
      {"irregular fields and zeros do nothing, however large",
       {{"QARBO000.DAT", kR7a + Cp437("R#:99999x·\r\nR#:0·\r\nx R#:·\r\nx R#:00·«PG»\r\n") + kR7b +
                             Cp437("x R#:8")}},
       kR7a + Cp437("R#:99999x·\r\nR#:0·\r\nx R#:·\r\nx R#:00·«PG»\r\n") + kR7b + Cp437("x R#:8"),
       0},
      {"a long digit run in an odd spot of a repeated number",
       {{"QARBO000.DAT", kR6 + "x R#:" + digits + Cp437("7·\r\n«PG»\r\n") + kR8 + kR7a + kR7b}},
       "R#:" + digits + Cp437("7·\r\n«PG»\r\n") + kR7a + kR7b,
       0},
      {"a long digit run in an odd spot, too large",
       {{"QARBO000.DAT", kR7a + "x R#:" + nines + Cp437("·\r\n") + kR8 + kR7b}},
       kR7a + "x R#:" + nines + Cp437("·\r\n") + kR7b,
       1},
      {"a long digit run in an odd spot that the file's end cuts off",
       {{"QARBO000.DAT", kR7a + "x R#:" + digits + "8"}, {"QARBO.DAT", kR7b}},
       kR7a + "x R#:" + digits + "8" + kR7b,
       0},
      {"runs end at each file's end; an empty file between",
       {{"QARBO000.DAT", kR8 + kR7a},
        {"QARBO001.DAT", ""},
        {"QARBO.DAT", Cp437("«PG»\r\n") + kR7b}},
       kR7a + kR7b,
       0},
  };
  for (const Case& c : cases) {
    const Outcome walked = ExpectSameOutcome(c.files, {records::kIndexedFieldCapacity}, c.name);
    EXPECT_EQ(walked.duplicates, c.expected) << c.name;
    std::size_t errors = 0;
    for (const std::string& line : korvald::testing::Lines(walked.console)) {
      if (line.starts_with("ERROR: ")) ++errors;
    }
    EXPECT_EQ(errors, static_cast<std::size_t>(c.errorLines)) << c.name;
  }
}

// A log too small for the database: the files that fit are copied from
// it, the rest walked, and the outcome is the same.
TEST(LoggedHarvestTest, FilesBeyondTheLogAreWalked) {
  const Files files = {{"QARBO000.DAT", kR7a + kR6},                     // 2 fields
                       {"QARBO001.DAT", kR8 + kR7b + kR5},               // 3
                       {"QARBO.DAT", kR7b + Cp437("x R#:40000·\r\n")}};  // 2
  struct Case {
    std::size_t limit;
    std::size_t filesLogged;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{4, 1}, Case{5, 2}, Case{6, 2}, Case{7, 3}}) {
    TempDir dir;
    for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
    const Outcome walked = RunOnce(dir.path(), 0);
    const Outcome logged = RunOnce(dir.path(), c.limit);
    EXPECT_TRUE(logged == walked) << "log of " << c.limit << " fields";
    EXPECT_EQ(logged.filesLogged, c.filesLogged) << "log of " << c.limit << " fields";
    EXPECT_EQ(walked.duplicates, kR7a + kR7b + kR7b + Cp437("x R#:40000·\r\n"));
  }
}

// The log is only used for the file the scan saw: another file under the
// name, or the same file grown, cut or rewritten in place (even at the
// same size, with other bytes in the same places), is walked again.
TEST(LoggedHarvestTest, AChangedFileIsNotTakenFromTheLog) {
  TempDir dir;
  const std::string name = dir / "QARBO000.DAT";
  WriteFile(name, kR7a + kR7b);
  static records::FieldIndex log;  // too large for the stack
  records::InitFieldIndex(log);
  {
    const int fd = open(name.c_str(), O_RDONLY);
    host::FileFacts facts{};
    ASSERT_TRUE(host::FactsOf(fd, facts));
    records::BeginFileIndex(log, "QARBO000.DAT", facts);
    records::IndexField(log, 1, 7);
    records::EndFileIndex(log, static_cast<std::int64_t>((kR7a + kR7b).size()));
    close(fd);
  }
  ASSERT_EQ(log.files, 1u);
  const auto found = [&] {
    const int fd = open(name.c_str(), O_RDONLY);
    const bool there = records::FindIndexedFile(log, "QARBO000.DAT", fd) != nullptr;
    close(fd);
    return there;
  };
  EXPECT_TRUE(found());
  const int other = open(name.c_str(), O_RDONLY);
  EXPECT_EQ(records::FindIndexedFile(log, "QARBO.DAT", other), nullptr) << "another name";
  close(other);
  WriteFile(name, kR7a + kR7b + "x");
  EXPECT_FALSE(found()) << "grown";
  WriteFile(name, kR7b + kR7a);
  EXPECT_FALSE(found()) << "the same file rewritten in place at the same size";
  // Made beside it first, so that it cannot take the old file's place.
  WriteFile(name + ".new", kR7b + kR7a);
  ASSERT_EQ(rename((name + ".new").c_str(), name.c_str()), 0);
  EXPECT_FALSE(found()) << "another file of the same size";
}

// Random databases with the fields the two readings tell apart, in files
// whose sizes sit around block edges, with logs of random sizes.
TEST(LoggedHarvestTest, RandomDatabasesGiveTheSameOutcome) {
  std::mt19937 rng(2718);
  const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const auto file = [&](std::size_t size) {
    static const std::string kPieces[] = {
        Cp437("«PG»\r\n"),
        Cp437("·\r\n"),
        "\r\n",
        "x ",
        "R#:",
        "R#:99999",
        Cp437("R#:0·"),
        Cp437("R#:40000·"),
        "R#:" + std::string(5000, '0'),
        "R",
        "#:",
        "\xFF",
    };
    std::string bytes;
    while (bytes.size() < size) {
      const std::uint32_t r = below(8);
      if (r < 4) {
        // Few numbers, so some repeat; some in odd spots.
        bytes += Cp437("R#:" + std::to_string(1 + below(10)) + "·\r\nText·\r\n");
        if (below(3) != 0) bytes += Cp437("«PG»\r\n");
      } else {
        bytes += kPieces[below(std::size(kPieces))];
      }
    }
    bytes.resize(size);
    return bytes;
  };
  int harvested = 0;
  for (int i = 0; i < 60 && !::testing::Test::HasFailure(); ++i) {
    Files files;
    const std::uint32_t numbered = 1 + below(3);
    for (std::uint32_t n = 0; n < numbered; ++n) {
      files.push_back({"QARBO00" + std::to_string(n) + ".DAT", file(below(3 * 4096 + 100))});
    }
    if (below(2) != 0) files.push_back({"QARBO.DAT", file(4096 * (1 + below(2)) - 2 + below(5))});
    const Outcome walked = ExpectSameOutcome(files, {records::kIndexedFieldCapacity, 1 + below(40)},
                                             "database " + std::to_string(i));
    if (walked.harvested) ++harvested;
  }
  EXPECT_GT(harvested, 0) << "the generator is meant to exercise the harvest";
}

}  // namespace
}  // namespace korvald::run
