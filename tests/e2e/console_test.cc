// The console as the user sees it: on a terminal, the status row 2
// overwritten in turn and whole lines at the cursor; without a terminal,
// plain lines on standard error.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.h"
#include "korvald_process.h"
#include "report_text.h"
#include "terminal_screen.h"
#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::Cp437;

// A record number too large for the table (shown as "ERROR" by both
// passes) and number 1 again in QARBO.DAT, so that the harvest runs.
std::vector<Entry> ErrorAndRepeatDatabase() {
  return {File("db/QARBO000.DAT", Record(1, "Anchor chain") +
                                      Cp437("R#:40000·Title·Overflow·\r\n«PG»\r\n")),
          File("db/QARBO.DAT", Record(1, "Anchor chain, copy"))};
}

struct TerminalCase {
  std::string name;
  std::vector<Entry> tree;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> row2History;  // what row 2 showed, in turn
  std::vector<std::string> screen;       // the rows at the end, from row 1
  int cursorRow;                         // the cursor at the end, in column 1
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TerminalConsole : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalConsole, ShowsStatusRowAndLines) {
  const TerminalCase& c = GetParam();
  testing::TempDir temp;
  BuildTree(temp.path(), c.tree);

  const Outcome o = RunOnTerminal(temp.path(), c.args);

  ASSERT_TRUE(o.exited) << "ended by signal " << o.signal;
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "") << "with a terminal nothing goes to standard error";
  TerminalScreen screen;
  screen.Feed(o.terminal);
  EXPECT_EQ(screen.Unexpected(), std::vector<std::string>{});
  EXPECT_EQ(screen.RowHistory(2), c.row2History);
  EXPECT_EQ(screen.Rows(), c.screen);
  EXPECT_EQ(screen.CursorRow(), c.cursorRow);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TerminalConsole,
    ::testing::Values(
        // Each status text replaces the one before on row 2; "ERROR" is
        // written over the start of the status row, then the cursor goes
        // to the next row, and the next status goes back to row 2.
        TerminalCase{"WholeRun",
                     ErrorAndRepeatDatabase(),
                     {"db"},
                     0,
                     {"Scanning file db/QARBO000.DAT", "ERRORing file db/QARBO000.DAT",
                      "Scanning file db/QARBO.DAT", "Reporting on record number use...",
                      "Closing db/KORVALD.REP", "Harvesting file db/QARBO000.DAT",
                      "ERRORsting file db/QARBO000.DAT", "Harvesting file db/QARBO.DAT"},
                     {"", "Harvesting file db/QARBO.DAT"},
                     2},
        TerminalCase{"MissingDirectory",
                     {},
                     {"x"},
                     0,
                     {},
                     {"Cannot find directory x"},
                     2},
        TerminalCase{"NoFirstDataFile",
                     {Directory("db")},
                     {"db"},
                     0,
                     {"Format: KORVALD [QARBO*.dat file directory]"},
                     {"No QARBO000.DAT found in db", "Format: KORVALD [QARBO*.dat file directory]"},
                     3},
        TerminalCase{"RuntimeError",
                     {File("db/QARBO000.DAT", Record(1, "Anchor chain")),
                      Symlink("db/KORVALD.REP", "elsewhere")},
                     {"db"},
                     5,
                     {},
                     {"Runtime error 005 at 0004:0001."},
                     2}),
    [](const ::testing::TestParamInfo<TerminalCase>& run) { return run.param.name; });

// Without a terminal every status text and every console line is one
// plain line on standard error, with no cursor codes and no CR.
TEST(FallbackConsole, PlainLinesOnStandardError) {
  testing::TempDir temp;
  BuildTree(temp.path(), ErrorAndRepeatDatabase());

  const Outcome o = RunWithoutTerminal(temp.path(), {"db"});

  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "Scanning file db/QARBO000.DAT\n"
            "ERROR\n"
            "Scanning file db/QARBO.DAT\n"
            "Reporting on record number use...\n"
            "Closing db/KORVALD.REP\n"
            "Harvesting file db/QARBO000.DAT\n"
            "ERROR\n"
            "Harvesting file db/QARBO.DAT\n");
  EXPECT_EQ(o.err.find_first_of("\x1b\r"), std::string::npos);
}

}  // namespace
}  // namespace korvald::e2e
