// The verdict: every run ends with one line, "korvald: " and a word, and
// the word tells a partial check from a complete one.
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.h"
#include "process.h"
#include "records.h"
#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::Cp437;
using korvald::testing::KorvaldBinary;
using korvald::testing::Lines;
using korvald::testing::Record;
using korvald::testing::RunChild;
using korvald::testing::RunResult;

// One run of the program: the tree is built under a fresh temporary root, the program starts in
// that root with args, and its last console line must equal verdict once "{root}" is filled in.
struct VerdictCase {
  // Also becomes the name of the test, so it must be unique and hold only letters, digits or
  // underscores.
  std::string name;
  // Left empty, the root stays bare and an argument such as "db" names nothing.
  std::vector<Entry> tree;
  std::vector<std::string> args;
  std::string verdict;  // the last line of standard error; "{root}" as above
};

// GoogleTest finds this by its name and parameter type, and then shows the case name instead of a
// dump of the struct.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

const std::string kOne = Record(1, "Title·Anchor chain");
const std::string kTwo = Record(2, "Title·Bollard");
// The common tail of the verdicts for runs that got as far as a report. It fits only a tree whose
// checked files yield exactly the numbers 1 and 2, with neither marked for deletion, in a
// directory named db. A case with other numbers needs its own text.
const std::string kFacts =
    "record numbers 1-2 (0 unused, 0 marked for deletion); report {root}/db/KORVALD.REP";

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

// Checks the last line for its exact text and then counts the verdict lines, because a second
// verdict earlier in the output would pass the first check unseen.
TEST_P(Verdict, IsTheLastLine) {
  const VerdictCase& c = GetParam();
  testing::TempDir temp;
  BuildTree(temp.path(), c.tree);
  const RunResult o = RunChild(KorvaldBinary(), {temp.path(), c.args});
  ASSERT_TRUE(o.exited);
  // Findings, incomplete and unchecked runs in this table end with status 0 just like clean ones,
  // so only the word tells them apart.
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> lines = Lines(o.console);
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), WithRoot(c.verdict, temp.path())) << o.console;
  std::size_t verdicts = 0;
  for (const std::string& line : lines) verdicts += line.starts_with("korvald: ") ? 1u : 0u;
  EXPECT_EQ(verdicts, 1u) << o.console;
}

// Observations counts two tildes; its record ends 22 bytes after its start, beyond the 17 that
// whole_run_test.cc shows as marked for deletion. RepeatedNumbers holds number 2 three times: 1
// number, 3 records copied. In TooLarge, 40000 is reported but leaves the range at 1-2. Files
// behind a gap repeat record 2, so scanning one would add a repeated number to the result.
// ManyBeyondTheGap counts the files present, 002, 004, 005 and 009, and names the first and last.
// The prefix puts these tests in Databases/Verdict, apart from the plain Verdict tests below.
INSTANTIATE_TEST_SUITE_P(
    Databases, Verdict,
    ::testing::Values(
        VerdictCase{"Clean",
                    {File("db/QARBO000.DAT", kOne), File("db/QARBO.DAT", kTwo)},
                    {"db"},
                    "korvald: clean: 2 files checked, " + kFacts},
        VerdictCase{"Observations",
                    {File("db/QARBO000.DAT", kOne + Cp437("R#:2·\r\nA~B·\r\nC~·\r\n«PG»\r\n"))},
                    {"db"},
                    "korvald: findings: 2 observations; 1 file checked, " + kFacts},
        VerdictCase{"BackupsAlone",
                    {File("db/QARBO000.DBK", "b0"), File("db/QARBO002.DBK", "b2"),
                     File("db/QARBO000.DAT", kOne + kTwo)},
                    {"db"},
                    "korvald: findings: 2 backup files (QARBO*.DBK) to rename or move before "
                    "Maintain; 1 file checked, " +
                        kFacts},
        VerdictCase{"RepeatedNumbers",
                    {File("db/QARBO000.DAT", kOne + kTwo), File("db/QARBO.DAT", kTwo + kTwo)},
                    {"db"},
                    "korvald: findings: 1 number used more than once, 3 records copied to "
                    "{root}/db/KORVALD.DBL; 2 files checked, " +
                        kFacts},
        VerdictCase{"TooLarge",
                    {File("db/QARBO000.DAT", kOne + kTwo + Record(40000, "Title·Overflow"))},
                    {"db"},
                    "korvald: findings: 1 observation; 1 record number above 32767; 1 file "
                    "checked, " +
                        kFacts},
        VerdictCase{"AGapInTheSeries",
                    {File("db/QARBO000.DAT", kOne + kTwo), File("db/QARBO002.DAT", kTwo)},
                    {"db"},
                    "korvald: incomplete: QARBO002.DAT not checked: QARBO001.DAT is missing; 1 "
                    "file checked, " +
                        kFacts},
        VerdictCase{"ManyBeyondTheGap",
                    {File("db/QARBO000.DAT", kOne + kTwo), File("db/QARBO002.DAT", kTwo),
                     File("db/QARBO004.DAT", kTwo), File("db/QARBO005.DAT", kTwo),
                     File("db/QARBO009.DAT", kTwo)},
                    {"db"},
                    "korvald: incomplete: 4 files from QARBO002.DAT to QARBO009.DAT not checked: "
                    "QARBO001.DAT is missing; 1 file checked, " +
                        kFacts},
        VerdictCase{"AFileThatCannotBeRead",
                    {File("db/QARBO000.DAT", kOne + kTwo), Directory("db/QARBO001.DAT"),
                     File("db/QARBO002.DAT", kTwo), Directory("db/QARBO.DAT")},
                    {"db"},
                    "korvald: incomplete: QARBO001.DAT not read: not a regular file; QARBO.DAT "
                    "not read: not a regular file; QARBO002.DAT not checked: QARBO001.DAT was not "
                    "read; 1 file checked, " +
                        kFacts},
        VerdictCase{"ANameThatLeadsToAnOutput",
                    {File("db/QARBO000.DAT", kOne + kTwo), Symlink("db/QARBO.DAT", "KORVALD.REP")},
                    {"db"},
                    "korvald: incomplete: QARBO.DAT not read: it leads to an output of korvald; 1 "
                    "file checked, " +
                        kFacts},
        VerdictCase{"NoSuchDirectory",
                    {},
                    {"db"},
                    "korvald: unchecked: cannot enter db: No such file or directory"},
        VerdictCase{"NotADirectory",
                    {File("notes.txt", "x")},
                    {"notes.txt"},
                    "korvald: unchecked: cannot enter notes.txt: Not a directory"},
        VerdictCase{"AWordLikeAnOption",
                    {},
                    {"-h"},
                    "korvald: unchecked: cannot enter -h: No such file or directory (korvald "
                    "--help shows the usage)"},
        VerdictCase{"NoFirstDataFile",
                    {File("db/QARBO001.DAT", kOne)},
                    {"db"},
                    "korvald: unchecked: no QARBO000.DAT in {root}/db"},
        VerdictCase{"TheFirstDataFileCannotBeRead",
                    {Directory("db/QARBO000.DAT")},
                    {"db"},
                    "korvald: unchecked: QARBO000.DAT not read: not a regular file; {root}/db"},
        VerdictCase{"TheFirstDataFileInOtherLetters",
                    {File("db/qarbo000.dat", kOne)},
                    {"db"},
                    "korvald: unchecked: no QARBO000.DAT in {root}/db (there is qarbo000.dat: "
                    "names differ in letter case)"}),
    [](const ::testing::TestParamInfo<VerdictCase>& run) { return run.param.name; });

// A directory the user may not enter, and a data file they may not read,
// are named with the system's reason (as user 65534 when the tests run as
// root, who may do both).
TEST(Verdict, WhatPermissionsRefuseIsNamedWithTheReason) {
  // A text that is not empty gives the reason why the run cannot be made as another user, and it
  // ends up in the skip message.
  const std::string unavailable = korvald::testing::UnprivilegedUserUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << "root may do all this, and " << unavailable;
  testing::TempDir temp;
  // QARBO000.DAT alone holds records 1 and 2, so kFacts still fits when QARBO001.DAT is refused.
  BuildTree(temp.path(), {File("db/QARBO000.DAT", kOne + kTwo), File("db/QARBO001.DAT", kTwo),
                          File("closed/QARBO000.DAT", kOne)});
  // Mode 0 refuses the owner too, so the file stays unreadable whichever ordinary user owns it.
  ASSERT_EQ(chmod((temp.path() + "/db/QARBO001.DAT").c_str(), 0), 0);
  // The run on db still writes its report there, so the user it runs as needs that directory.
  korvald::testing::GiveToUnprivilegedUser(temp, "db");
  // Closed only after BuildTree has put a file inside, which an ordinary user could not do
  // afterwards.
  ASSERT_EQ(chmod((temp.path() + "/closed").c_str(), 0), 0);
  const struct {
    const char* directory;
    std::string verdict;
  } cases[] = {
      {"db", "korvald: incomplete: QARBO001.DAT not read: Permission denied; 1 file checked, " +
                 kFacts},
      {"closed", "korvald: unchecked: cannot enter closed: Permission denied"},
  };
  for (const auto& c : cases) {
    korvald::testing::RunOptions o{temp.path(), {c.directory}};
    o.unprivileged = true;
    const RunResult r = RunChild(KorvaldBinary(), o);
    // A refused file and a refused directory both leave the status at 0; the reason shows only in
    // the verdict.
    EXPECT_EQ(r.status, 0) << r.console;
    const std::vector<std::string> lines = Lines(r.console);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), WithRoot(c.verdict, temp.path())) << r.console;
  }
}

// A backup name is only looked at, never read: one that leads to an old
// report is listed like any other.
TEST(Verdict, ABackupNameThatLeadsToTheReportIsListed) {
  // The link target is the very file the run writes its new report to. A data file name leading
  // there makes the run incomplete (ANameThatLeadsToAnOutput above), but a backup name counts as a
  // finding.
  testing::TempDir temp;
  BuildTree(temp.path(), {File("db/QARBO000.DAT", kOne), File("db/KORVALD.REP", "an old report"),
                          Symlink("db/QARBO000.DBK", "KORVALD.REP")});
  const RunResult o = RunChild(KorvaldBinary(), {temp.path(), {"db"}});
  EXPECT_EQ(o.status, 0);
  // The backup must be listed in the new report as well as counted in the verdict.
  EXPECT_NE(korvald::testing::ReadFile(temp.path() + "/db/KORVALD.REP").find("QARBO000.DBK exists\r\n"),
            std::string::npos);
  const std::vector<std::string> lines = Lines(o.console);
  ASSERT_FALSE(lines.empty());
  // Only the beginning is compared: this tree has record 1 alone, so the range 1-2 in kFacts would
  // not match.
  EXPECT_TRUE(lines.back().starts_with(
      "korvald: findings: 1 backup file (QARBO*.DBK) to rename or move before Maintain; "))
      << o.console;
}

// A directory another run is checking is not checked: the failure line,
// then the verdict.
TEST(Verdict, ADirectoryInUseIsUnchecked) {
  testing::TempDir temp;
  BuildTree(temp.path(), {File("db/QARBO000.DAT", kOne)});
  // flock locks belong to an open file description, so this one conflicts with a lock the program
  // takes through its own open of the same directory.
  const int held = open((temp.path() + "/db").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const RunResult o = RunChild(KorvaldBinary(), {temp.path(), {"db"}});
  // Closing gives up the lock, so it has to wait until the program has ended.
  close(held);
  // Unlike the unchecked cases in the table, this one ends with a status other than 0, the same 5
  // as in the runtime error line.
  EXPECT_EQ(o.status, 5);
  // The whole console is compared, not just its end, which also shows that no file was scanned
  // before the program gave up.
  EXPECT_EQ(Lines(o.console),
            (std::vector<std::string>{"Runtime error 005 at 0001:0004.",
                                      "korvald: unchecked: another korvald is checking db"}));
}

}  // namespace
}  // namespace korvald::e2e
