// Data-directory arguments as a shell may hand them over: empty, long,
// not UTF-8, full of control bytes, or more of them than the program uses;
// and start directories that are long or gone.
#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fault/fault_support.h"
#include "process.h"
#include "records.h"
#include "report_reading.h"
#include "test_support.h"

namespace korvald::fault {
namespace {

using korvald::testing::DirectoryBeyondPathLimit;
using korvald::testing::FileExists;
using korvald::testing::KorvaldBinary;
using korvald::testing::LineStartingWith;
using korvald::testing::Lines;
using korvald::testing::ReadFile;
using korvald::testing::Record;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

const std::string kLong(60, 'L');  // a name beyond the 50 bytes shown
const std::string kCutLong = kLong.substr(0, 50);
const std::string kNotUtf8 = "d\xFF\xFE\x80\xC3(";
const std::string kControl = "c\t\n\r\x01\x1B[2J";
// Stands in `shown` for the first 50 bytes of the run's full start directory.
const std::string kStartShown = "<start>";

struct ArgumentCase {
  const char* label;
  std::vector<std::string> args;
  std::string cwd;  // relative to the sandbox
  // Directories holding a database; the one entered, if any, comes last,
  // so the report's range shows the number of databases made.
  std::vector<std::string> databases;
  std::string reportAt;  // where the report must land; "" for none
  std::string shown;     // the directory text shown
  bool skipAscii255 = false;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.label; }

const ArgumentCase kCases[] = {
    {"EmptyArgumentMeansHere", {""}, "db", {"db"}, "db", kStartShown},
    {"EmptyArgumentKeepsTheOption", {"", "-255"}, "db", {"db"}, "db", kStartShown, true},
    {"LongExistingPathIsEnteredInFull", {kLong}, "start", {"start/" + kLong}, "start/" + kLong, kCutLong},
    {"LongPathIsNotMistakenForItsCut",
     {kCutLong + "BBBBBBBBBB"},
     "start",
     {"start/" + kCutLong, "start/" + kCutLong + "BBBBBBBBBB"},
     "start/" + kCutLong + "BBBBBBBBBB",
     kCutLong},
    {"LongMissingPath", {kLong}, "start", {"db"}, "", kCutLong},
    {"PathBeyondTheHostLimit", {std::string(5000, 'a')}, "start", {"db"}, "", std::string(50, 'a')},
    {"NotUtf8Existing", {kNotUtf8}, "start", {"start/" + kNotUtf8}, "start/" + kNotUtf8, kNotUtf8},
    {"NotUtf8Missing", {kNotUtf8}, "start", {"db"}, "", kNotUtf8},
    {"ControlBytesExisting", {kControl}, "start", {"start/" + kControl}, "start/" + kControl, kControl},
    {"ControlBytesMissing", {kControl}, "start", {"db"}, "", kControl},
    {"ThirdArgumentIgnored", {"../db", "-255", "extra"}, "start", {"db"}, "db", "../db", true},
    {"OptionOnlyCountsSecond", {"../db", "x", "-255", "y"}, "start", {"db"}, "db", "../db"},
    {"OptionAloneIsADirectoryName", {"-255"}, "start", {"db"}, "", "-255"},
    {"TrailingSlashNotShown", {"../db/"}, "start", {"db"}, "db", "../db"},
    {"LongStartDirectory", {}, "start/" + kLong + "/" + kLong, {"start/" + kLong + "/" + kLong},
     "start/" + kLong + "/" + kLong, kStartShown},
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTest, EntersTheNamedDirectoryAndShowsItsCutText) {
  const ArgumentCase& c = GetParam();
  TempDir root;
  std::filesystem::create_directories(root / "start");
  std::filesystem::create_directories(root / c.cwd);
  int number = 0;
  for (const std::string& db : c.databases) {
    std::filesystem::create_directories(root / db);
    WriteFile(root / (db + "/QARBO000.DAT"), Record(++number, "Only record"));
  }
  const std::string shown = c.shown == kStartShown ? (root / c.cwd).substr(0, 50) : c.shown;
  // The console shows a control byte of a name as "?", and so every byte
  // not part of a well-formed UTF-8 character: in these names, every byte
  // of 0x80 or above. The report keeps them.
  std::string onConsole = shown;
  for (char& b : onConsole) {
    const auto u = static_cast<unsigned char>(b);
    if (u < 0x20 || u == 0x7F || u >= 0x80) b = '?';
  }

  RunOptions o;
  o.args = c.args;
  o.cwd = root / c.cwd;
  const std::vector<std::string> outputs =
      c.reportAt.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reportAt + "/KORVALD.REP"};
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), outputs);
  EXPECT_EQ(r.status, 0);
  if (c.reportAt.empty()) {
    EXPECT_EQ(r.err, "Cannot find directory " + onConsole + "\n");
    return;
  }
  ASSERT_TRUE(FileExists(root / (c.reportAt + "/KORVALD.REP"))) << r.err;
  const std::string report = ReadFile(root / (c.reportAt + "/KORVALD.REP"));
  EXPECT_NE(report.find("\r\nLocation:\t" + shown + "\r\nDate:\t"), std::string::npos)
      << "shown as " << shown;
  EXPECT_NE(report.find(c.skipAscii255 ? "Checking ASCII 255 is OFF\r\n" : "Checking ASCII 255 is ON\r\n"),
            std::string::npos);
  const int expectedNumber = static_cast<int>(c.databases.size());
  EXPECT_EQ(LineStartingWith(report, "Range\t"),
            "Range\t" + std::to_string(expectedNumber) + " \xC4 " + std::to_string(expectedNumber));
  EXPECT_TRUE(r.err.starts_with("Scanning file " + onConsole + "/QARBO000.DAT\n")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentTest, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.label); });

// A start directory removed before the run cannot be returned to: the run
// still checks the named directory completely, then stops on the return
// with code 2, that of a directory that no longer exists.
TEST(StartDirectoryTest, RemovedStartDirectoryFailsOnlyTheReturn) {
  TempDir root;
  TempDir away;
  mkdir((root / "db").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DAT", Record(3, "Only record"));
  mkdir((away / "gone").c_str(), 0755);

  RunOptions o;
  o.args = {root / "db"};
  o.cwd = away / "gone";
  o.removeStartDirectory = true;
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {"db/KORVALD.REP"});
  EXPECT_EQ(r.status, 2);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(Lines(r.err).back(), "Runtime error 002 at 0001:0002.");
  EXPECT_TRUE(ReadFile(root / "db/KORVALD.REP").ends_with("\xAF\r\n\r\n")) << "the report is complete";
}

// A start directory whose full path the host cannot even hand back is
// still returned to at the end.
TEST(StartDirectoryTest, StartDirectoryBeyondThePathLimitIsReturnedTo) {
  TempDir root;
  TempDir away;
  mkdir((root / "db").c_str(), 0755);
  WriteFile(root / "db/QARBO000.DAT", Record(3, "Only record"));
  const DirectoryBeyondPathLimit deep(away.path(), 45);
  ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));

  RunOptions o;
  o.args = {root / "db"};
  o.cwd = deep.path();
  const RunResult r = RunWatched(KorvaldBinary(), o, root.path(), {"db/KORVALD.REP"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(root / "db/KORVALD.REP").ends_with("\xAF\r\n\r\n")) << "the report is complete";
}

}  // namespace
}  // namespace korvald::fault
