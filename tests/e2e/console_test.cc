// The console as the user sees it. On a terminal (standard error), one
// status line rewritten in place on the current row, whole lines printed
// above it and kept, the status line gone when the run ends so the prompt
// starts on a clean row; without a terminal, plain lines on standard
// error. Both also say what the report cannot: the closing summary, the
// words after a Runtime error, files beyond a gap, names that cannot be
// read.
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.h"
#include "process.h"
#include "records.h"
#include "terminal_screen.h"
#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::ConsoleStream;
using korvald::testing::Cp437;
using korvald::testing::KorvaldBinary;
using korvald::testing::Record;
using korvald::testing::RunChild;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;

// A record number too large for the table (an "ERROR: " line in both
// passes) and number 1 again in QARBO.DAT, so that the harvest runs.
std::vector<Entry> ErrorAndRepeatDatabase() {
  return {
      File("db/QARBO000.DAT", Record(1, "Title·Anchor chain") + Record(40000, "Title·Overflow")),
      File("db/QARBO.DAT", Record(1, "Title·Anchor chain, copy"))};
}

// A run with a terminal of `columns` columns as its console.
RunOptions OnTerminal(const std::string& cwd, std::vector<std::string> args, int columns) {
  RunOptions o(cwd, std::move(args));
  o.console = ConsoleStream::kTerminal;
  o.terminalColumns = columns;
  return o;
}

// What the shell had shown before the run; the run starts on row 3.
constexpr char kEarlierScreen[] = "$ ls\r\n$ korvald db\r\n";

bool EverShown(const TerminalScreen& screen, const std::string& text) {
  for (int row = 1; row <= TerminalScreen::kRows; ++row) {
    const std::vector<std::string>& h = screen.RowHistory(row);
    if (std::find(h.begin(), h.end(), text) != h.end()) return true;
  }
  return false;
}

// Rows that a line longer than the terminal filled, joined again.
std::vector<std::string> Unwrapped(const TerminalScreen& screen, int columns) {
  std::vector<std::string> lines;
  bool continues = false;
  const std::vector<std::string> rows = screen.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row that wraps is full: blanks at its end belong to the line.
    std::string row = rows[i];
    if (screen.WrapsAfter(static_cast<int>(i) + 1)) {
      row.resize(static_cast<std::size_t>(columns), ' ');
    }
    if (continues) {
      lines.back() += row;
    } else {
      lines.push_back(row);
    }
    continues = screen.WrapsAfter(static_cast<int>(i) + 1);
  }
  return lines;
}

struct TerminalCase {
  std::string name;
  std::vector<Entry> tree;
  std::vector<std::string> args;
  int columns;
  int status;
  std::vector<std::string> statuses;  // each shown at some time, whole
  std::vector<std::string> lines;     // rows 3 and on at the end, in full; "{root}" as above
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class TerminalConsole : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalConsole, KeepsLinesAndLeavesACleanRow) {
  const TerminalCase& c = GetParam();
  testing::TempDir temp;
  BuildTree(temp.path(), c.tree);

  const RunResult o = RunChild(KorvaldBinary(), OnTerminal(temp.path(), c.args, c.columns));

  ASSERT_TRUE(o.exited) << "ended by signal " << o.signal;
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, "");
  TerminalScreen screen(c.columns);
  screen.Feed(kEarlierScreen);
  screen.Feed(o.terminal);
  EXPECT_EQ(screen.Unexpected(), std::vector<std::string>{});
  std::vector<std::string> rows = Unwrapped(screen, c.columns);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "$ ls") << "written outside the status line's row";
  EXPECT_EQ(rows[1], "$ korvald db") << "written outside the status line's row";
  std::vector<std::string> lines = c.lines;
  for (std::string& line : lines) line = WithRoot(line, temp.path());
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.end()), lines);
  EXPECT_EQ(screen.CursorRow(), static_cast<int>(screen.Rows().size()) + 1) << "the prompt's row";
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.Row(screen.CursorRow()), "") << "the prompt's row is not clean";
  for (const std::string& s : c.statuses) EXPECT_TRUE(EverShown(screen, s)) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TerminalConsole,
    ::testing::Values(
        TerminalCase{"WholeRun",
                     ErrorAndRepeatDatabase(),
                     {"db"},
                     80,
                     0,
                     {"[1/2] Scanning file db/QARBO000.DAT", "[2/2] Scanning file db/QARBO.DAT",
                      "Reporting on record number use...", "Closing db/KORVALD.REP",
                      "[1/2] Harvesting file db/QARBO000.DAT",
                      "[2/2] Harvesting file db/QARBO.DAT"},
                     {"ERROR: QARBO000.DAT at 32: record number 40000 is above 32767",
                      "ERROR: QARBO000.DAT at 32: record number 40000 is above 32767 (copying "
                      "repeated records)",
                      "korvald: findings: 1 number used more than once, 2 records copied to "
                      "{root}/db/KORVALD.DBL; 1 observation; 1 record number above 32767; 2 files "
                      "checked, record numbers 1-1 (0 unused, 0 marked for deletion); report "
                      "{root}/db/KORVALD.REP"}},
        TerminalCase{"MissingDirectory",
                     {},
                     {"x"},
                     80,
                     0,
                     {},
                     {"Cannot find directory x",
                      "korvald: unchecked: cannot enter x: No such file or directory"}},
        TerminalCase{"NoFirstDataFile",
                     {Directory("db")},
                     {"db"},
                     80,
                     0,
                     {},
                     {"No QARBO000.DAT found in db", "Format: KORVALD [QARBO*.dat file directory]",
                      "korvald: unchecked: no QARBO000.DAT in {root}/db"}},
        TerminalCase{"RuntimeError",
                     {File("db/QARBO000.DAT", Record(1, "Title·Anchor chain")),
                      Symlink("db/KORVALD.REP", "elsewhere")},
                     {"db"},
                     80,
                     5,
                     {},
                     {"Runtime error 005 at 0004:0001.",
                      "korvald: failed: cannot create KORVALD.REP in db: not a regular file; "
                      "nothing was written"}}),
    [](const ::testing::TestParamInfo<TerminalCase>& run) { return run.param.name; });

// The status line is cut to the terminal's width, so it never wraps, even
// with a long name at 40 columns, and what gives way is the middle of the
// path, not the file's name. (Console lines longer than the terminal wrap,
// as the terminal does.)
TEST(TerminalConsole, StatusNeverWrapsAtFortyColumns) {
  testing::TempDir temp;
  BuildTree(temp.path(),
            {File("a-rather-long-directory-name/QARBO000.DAT", Record(1, "Title·Anchor"))});
  const RunResult o =
      RunChild(KorvaldBinary(), OnTerminal(temp.path(), {"a-rather-long-directory-name"}, 40));
  ASSERT_TRUE(o.exited);
  TerminalScreen screen(40);
  // Only what came before the closing line: status texts alone.
  screen.Feed(o.terminal.substr(0, o.terminal.find("korvald: ")));
  EXPECT_EQ(screen.Wraps(), 0);
  // One column spare: some terminals wrap as soon as the last is used.
  EXPECT_TRUE(EverShown(screen, "[1/1] Scanning file a-r.../QARBO000.DAT"));
}

// A terminal of one column is a width like any other: with one column
// spare the status line has no room, so nothing of it shows and nothing
// wraps; the run goes on as anywhere.
TEST(TerminalConsole, StatusTakesNoRoomOnAOneColumnTerminal) {
  testing::TempDir temp;
  BuildTree(temp.path(), {File("db/QARBO000.DAT", Record(1, "Title·Anchor"))});
  const RunResult o = RunChild(KorvaldBinary(), OnTerminal(temp.path(), {"db"}, 1));
  ASSERT_TRUE(o.exited) << "ended by signal " << o.signal;
  EXPECT_EQ(o.status, 0);
  const std::size_t verdict = o.terminal.find("korvald: clean: ");
  ASSERT_NE(verdict, std::string::npos) << o.terminal;
  TerminalScreen screen(1);
  screen.Feed(o.terminal.substr(0, verdict));
  EXPECT_EQ(screen.Unexpected(), std::vector<std::string>{});
  EXPECT_EQ(screen.Wraps(), 0);
  for (int row = 1; row <= TerminalScreen::kRows; ++row) {
    EXPECT_EQ(screen.RowHistory(row), std::vector<std::string>{}) << "row " << row;
  }
}

// Ctrl-C during a long scan ends the run with 255, and the status line is
// taken away first, so the prompt starts on a clean row.
// What a run broken off leaves on the terminal: the status line gone, and
// the break's line in its place, the cursor below it.
void ExpectBrokenOff(const RunResult& o, const std::string& what) {
  TerminalScreen screen;
  screen.Feed(kEarlierScreen);
  screen.Feed(o.terminal);
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"$ ls", "$ korvald db",
                                                     "korvald: interrupted: KORVALD.REP is "
                                                     "incomplete"}))
      << what;
  EXPECT_EQ(screen.CursorRow(), 4) << what;
  EXPECT_EQ(screen.CursorColumn(), 1) << what;
}

TEST(TerminalConsole, UserBreakLeavesACleanRow) {
  testing::TempDir temp;
  BuildTree(temp.path(), {Directory("db")});
  // A large sparse file: the scan takes long enough to be interrupted.
  const std::string big = temp.path() + "/db/QARBO000.DAT";
  korvald::testing::WriteFile(big, "R");
  ASSERT_EQ(truncate(big.c_str(), 8LL << 30), 0);
  // At many moments of the status line's drawing and after it.
  constexpr int kRuns = 50;
  for (int run = 0; run < kRuns && !::testing::Test::HasFailure(); ++run) {
    RunOptions interrupted = OnTerminal(temp.path(), {"db"}, 80);
    interrupted.interruptOnText = "Scanning file db/QARBO000.DAT";
    interrupted.interruptDelayMicroseconds = run * 100;
    const RunResult o = RunChild(KorvaldBinary(), interrupted);
    ASSERT_TRUE(o.exited) << "ended by signal " << o.signal;
    EXPECT_EQ(o.status, 255);
    ExpectBrokenOff(o, "delay " + std::to_string(run * 100) + " us");
  }
}

// Any other signal that ends the run (here SIGTERM, SIGHUP, SIGQUIT) still
// ends it by that signal, as for any program, but takes the status line
// away first and says the run was broken off.
TEST(TerminalConsole, OtherEndingSignalsLeaveACleanRow) {
  testing::TempDir temp;
  BuildTree(temp.path(), {Directory("db")});
  const std::string big = temp.path() + "/db/QARBO000.DAT";
  korvald::testing::WriteFile(big, "R");
  ASSERT_EQ(truncate(big.c_str(), 8LL << 30), 0);
  constexpr int kRunsEach = 15;
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    for (int run = 0; run < kRunsEach && !::testing::Test::HasFailure(); ++run) {
      RunOptions ended = OnTerminal(temp.path(), {"db"}, 80);
      ended.interruptOnText = "Scanning file db/QARBO000.DAT";
      ended.interruptSignal = signal;
      ended.interruptDelayMicroseconds = run * 300;
      const RunResult o = RunChild(KorvaldBinary(), ended);
      EXPECT_FALSE(o.exited) << signal;
      EXPECT_EQ(o.signal, signal);
      ExpectBrokenOff(o, std::to_string(signal) + ", delay " + std::to_string(run * 300) + " us");
    }
  }
}

// A terminal whose output is stopped (Ctrl-S) holds the run's status
// writes, but not the break: every signal that ends a run still ends it,
// as it would otherwise (255 for Ctrl-C, the signal itself for the
// others), whether it comes at once or while the run waits in a redraw.
// What the break would have written is lost; the run never hangs.
TEST(TerminalConsole, EndingSignalsEndTheRunWhileOutputIsStopped) {
  testing::TempDir temp;
  BuildTree(temp.path(), {Directory("db")});
  const std::string big = temp.path() + "/db/QARBO000.DAT";
  korvald::testing::WriteFile(big, "R");
  ASSERT_EQ(truncate(big.c_str(), 8LL << 30), 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // The second delay is longer than the 100 ms between redraws.
    for (const int delay : {0, 300'000}) {
      const std::string what = std::to_string(signal) + ", delay " + std::to_string(delay) + " us";
      RunOptions ended = OnTerminal(temp.path(), {"db"}, 80);
      ended.interruptOnText = "Scanning file db/QARBO000.DAT";
      ended.stopOutputBeforeInterrupt = true;
      ended.interruptSignal = signal;
      ended.interruptDelayMicroseconds = delay;
      ended.timeoutSeconds = 15;
      const RunResult o = RunChild(KorvaldBinary(), ended);
      ASSERT_FALSE(o.timedOut) << what;
      if (signal == SIGINT) {
        EXPECT_TRUE(o.exited) << what;
        EXPECT_EQ(o.status, 255) << what;
      } else {
        EXPECT_FALSE(o.exited) << what;
        EXPECT_EQ(o.signal, signal) << what;
      }
    }
  }
}

// An escape sequence in a directory name never reaches the terminal: its
// control bytes show as "?", on the status line and in console lines.
TEST(TerminalConsole, ControlBytesOfNamesShowAsQuestionMarks) {
  const std::string name = "db\x1b]0;owned\x07\x1b[2J";
  testing::TempDir temp;
  BuildTree(temp.path(), {File(name + "/QARBO000.DAT", Record(1, "Title·Anchor"))});
  const RunResult o = RunChild(KorvaldBinary(), OnTerminal(temp.path(), {name}, 80));
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.terminal.find("\x1b]"), std::string::npos);
  EXPECT_EQ(o.terminal.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(o.terminal.find('\x07'), std::string::npos);
  EXPECT_NE(o.terminal.find("Scanning file db?]0;owned??[2J/QARBO000.DAT"), std::string::npos);
  // The report keeps the true bytes.
  EXPECT_NE(korvald::testing::ReadFile(temp.path() + "/" + name + "/KORVALD.REP")
                .find("Location:\t" + name + "\r\n"),
            std::string::npos);
}

// The C1 controls introduce sequences too (0x9B is CSI): raw, or encoded
// in UTF-8 as C2 80-C2 9F, they show as "?", and so does the raw one after
// a byte that begins no well-formed UTF-8 character (C0, E0 then 80-9F);
// the same bytes inside a UTF-8 letter (the 0x82 of the euro sign) stay.
TEST(TerminalConsole, C1ControlsOfNamesShowAsQuestionMarks) {
  const std::string name =
      "db\xC2\x9B"
      "2J\x9B"
      "1m\xC0\x9B"
      "2J\xE0\x9B"
      "2J-\xE2\x82\xAC";
  testing::TempDir temp;
  BuildTree(temp.path(), {File(name + "/QARBO000.DAT", Record(1, "Title·Anchor"))});
  const RunResult o = RunChild(KorvaldBinary(), OnTerminal(temp.path(), {name}, 80));
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.terminal.find("\x9B"), std::string::npos);
  EXPECT_NE(o.terminal.find("Scanning file db??2J?1m??2J??2J-\xE2\x82\xAC/QARBO000.DAT"),
            std::string::npos);
}

// Without a terminal every status text and every console line is one
// plain line on standard error, with no cursor codes and no CR; a newline
// in a name cannot forge a line.
TEST(FallbackConsole, PlainLinesOnStandardError) {
  testing::TempDir temp;
  BuildTree(temp.path(), ErrorAndRepeatDatabase());

  const RunResult o = RunChild(KorvaldBinary(), {temp.path(), {"db"}});

  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(
      o.console,
      "Scanning file db/QARBO000.DAT\n"
      "ERROR: QARBO000.DAT at 32: record number 40000 is above 32767\n"
      "Scanning file db/QARBO.DAT\n"
      "Reporting on record number use...\n"
      "Closing db/KORVALD.REP\n"
      "Harvesting file db/QARBO000.DAT\n"
      "ERROR: QARBO000.DAT at 32: record number 40000 is above 32767 (copying repeated "
      "records)\n"
      "Harvesting file db/QARBO.DAT\n" +
          WithRoot("korvald: findings: 1 number used more than once, 2 records copied to "
                   "{root}/db/KORVALD.DBL; 1 observation; 1 record number above 32767; 2 files "
                   "checked, record numbers 1-1 (0 unused, 0 marked for deletion); report "
                   "{root}/db/KORVALD.REP\n",
                   temp.path()));
  EXPECT_EQ(o.console.find_first_of("\x1b\r"), std::string::npos);
}

TEST(FallbackConsole, NewlineInANameStaysOnItsLine) {
  testing::TempDir temp;
  BuildTree(temp.path(), {File("db\nRuntime error 000/QARBO000.DAT", Record(1, "Title·Anchor"))});
  const RunResult o = RunChild(KorvaldBinary(), {temp.path(), {"db\nRuntime error 000"}});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.console.starts_with("Scanning file db?Runtime error 000/QARBO000.DAT\n"))
      << o.console;
}

struct SayCase {
  std::string name;
  std::vector<Entry> tree;
  std::vector<std::string> args;
  int status;
  std::string said;  // a whole line of standard error; "{root}" as above
};

void PrintTo(const SayCase& c, std::ostream* os) { *os << c.name; }

class ConsoleSays : public ::testing::TestWithParam<SayCase> {};

TEST_P(ConsoleSays, WhatTheReportCannot) {
  const SayCase& c = GetParam();
  testing::TempDir temp;
  BuildTree(temp.path(), c.tree);
  const RunResult o = RunChild(KorvaldBinary(), {temp.path(), c.args});
  ASSERT_TRUE(o.exited);
  EXPECT_EQ(o.status, c.status);
  EXPECT_NE(("\n" + o.console).find("\n" + WithRoot(c.said, temp.path()) + "\n"), std::string::npos)
      << o.console;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConsoleSays,
    ::testing::Values(
        SayCase{"GapInTheSeries",
                {File("db/QARBO000.DAT", Record(1, "Title·A")),
                 File("db/QARBO001.DAT", Record(2, "Title·B")),
                 File("db/QARBO003.DAT", Record(3, "Title·C")),
                 File("db/QARBO004.DAT", Record(4, "Title·D")),
                 File("db/QARBO007.DAT", Record(7, "Title·E"))},
                {"db"},
                0,
                "QARBO003.DAT to QARBO004.DAT, QARBO007.DAT exist beyond the missing "
                "QARBO002.DAT and were not checked"},
        SayCase{"ManyGapsInTheSeries",
                {File("db/QARBO000.DAT", Record(1, "Title·A")),
                 File("db/QARBO002.DAT", Record(2, "Title·B")),
                 File("db/QARBO004.DAT", Record(3, "Title·C")),
                 File("db/QARBO006.DAT", Record(4, "Title·D")),
                 File("db/QARBO007.DAT", Record(5, "Title·E")),
                 File("db/QARBO009.DAT", Record(6, "Title·F")),
                 File("db/QARBO999.DAT", Record(7, "Title·G"))},
                {"db"},
                0,
                "6 files from QARBO002.DAT to QARBO999.DAT exist beyond the missing "
                "QARBO001.DAT and were not checked"},
        SayCase{"GapInTheBackups",
                {File("db/QARBO000.DAT", Record(1, "Title·A")), File("db/QARBO001.DBK", "old")},
                {"db"},
                0,
                "QARBO001.DBK exists beyond the missing QARBO000.DBK and was not listed"},
        SayCase{"OldDuplicatesFileLeft",
                {File("db/QARBO000.DAT", Record(1, "Title·A")), File("db/KORVALD.DBL", "old")},
                {"db"},
                0,
                "korvald: clean: 1 file checked, record numbers 1-1 (0 unused, 0 marked for "
                "deletion); report {root}/db/KORVALD.REP; KORVALD.DBL is from an earlier run"},
        SayCase{"NoRecordNumbers",
                {File("db/QARBO000.DAT", Cp437("no number field here·\r\n"))},
                {"db"},
                0,
                "korvald: clean: 1 file checked, no record numbers; report {root}/db/KORVALD.REP"},
        SayCase{"NameThatIsNotAFile",
                {File("db/QARBO000.DAT", Record(1, "Title·A")), Directory("db/QARBO001.DAT")},
                {"db"},
                0,
                "QARBO001.DAT cannot be read (not a regular file); it counts as missing"},
        SayCase{
            "NameThatLeadsToAnOutput",
            {File("db/QARBO000.DAT", Record(1, "Title·A")), Symlink("db/QARBO.DAT", "KORVALD.REP")},
            {"db"},
            0,
            "QARBO.DAT cannot be read (it leads to an output of korvald); it counts as missing"},
        SayCase{"WordsAfterARuntimeError",
                {File("db/QARBO000.DAT", Record(1, "Title·A")), Directory("db/KORVALD.REP")},
                {"db"},
                5,
                "korvald: failed: cannot create KORVALD.REP in db: not a regular file; nothing "
                "was written"}),
    [](const ::testing::TestParamInfo<SayCase>& run) { return run.param.name; });

// A file the user may not read is named, with the host's reason. Root
// reads every file, so as root the run is the unprivileged user, whose
// database this is.
TEST(ConsoleSays, UnreadableFileIsNamed) {
  const std::string unavailable = testing::UnprivilegedUserUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << "root reads every file, and " << unavailable;
  testing::TempDir temp;
  BuildTree(temp.path(),
            {File("db/QARBO000.DAT", Record(1, "Title·A")), File("db/QARBO001.DAT", "x")});
  ASSERT_EQ(chmod((temp.path() + "/db/QARBO001.DAT").c_str(), 0), 0);
  testing::GiveToUnprivilegedUser(temp, "db");
  RunOptions options{temp.path(), {"db"}};
  options.unprivileged = true;
  const RunResult o = RunChild(KorvaldBinary(), options);
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_NE(
      o.console.find("QARBO001.DAT cannot be read (Permission denied); it counts as missing\n"),
      std::string::npos)
      << o.console;
}

// --help and --version as the only argument print on standard output and
// end with 0; a directory of that name is still reached as ./--help.
TEST(CommandLine, HelpAndVersion) {
  testing::TempDir temp;
  BuildTree(temp.path(), {File("--help/QARBO000.DAT", Record(1, "Title·A"))});
  const RunResult help = RunChild(KorvaldBinary(), {temp.path(), {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: korvald [DIRECTORY [-255]]\n")) << help.out;
  EXPECT_NE(help.out.find("-255"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(help.console, "");
  EXPECT_FALSE(korvald::testing::FileExists(temp.path() + "/--help/KORVALD.REP"));

  const RunResult version = RunChild(KorvaldBinary(), {temp.path(), {"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "korvald " KORVALD_VERSION "\n");

  const RunResult dotted = RunChild(KorvaldBinary(), {temp.path(), {"./--help"}});
  EXPECT_EQ(dotted.status, 0);
  EXPECT_TRUE(korvald::testing::FileExists(temp.path() + "/--help/KORVALD.REP"));

  const RunResult withOption = RunChild(KorvaldBinary(), {temp.path(), {"--help", "-255"}});
  EXPECT_EQ(withOption.out, "") << "only alone is --help an option";

  // "/?" asks for help only where Windows users expect it.
  const RunResult slash = RunChild(KorvaldBinary(), {temp.path(), {"/?"}});
  EXPECT_EQ(slash.status, 0);
  EXPECT_EQ(slash.out, "");
  EXPECT_EQ(slash.err, "Cannot find directory /?\n");
}

}  // namespace
}  // namespace korvald::e2e
