/*
 * Checks the words for a failed run: the reason alone, and the closing verdict that adds what the
 * output files hold. Both are written into a buffer the caller supplies, from a failure site, an
 * error number and a directory and file name set beforehand as shared state. Each test sets that
 * state before its cases and clears it at the end, so that later tests in the same process do not
 * inherit it.
 */
#include "common/io_failure.h"

#include <cerrno>
#include <gtest/gtest.h>

#include <string>

namespace korvald::common {
namespace {

// The words after a "Runtime error" line: what failed, on which file, and
// the host's reason, or what a shortfall without an error means there.
TEST(IoFailureTest, SaysWhatFailedInWords) {
  // One subject serves every case: kReadBlock names its file, while the create and write sites
  // name their own output and take only the directory from it.
  SetFailureSubject("/srv/db", "QARBO001.DAT");
  struct Case {
    FailureSite site;
    host::HostError error;
    std::string words;
  };
  // kNotRegularFile goes where an errno value would, but has its own words.
  const Case cases[] = {
      {sites::kCreateReport, EISDIR, "cannot create KORVALD.REP in /srv/db: Is a directory"},
      {sites::kCreateDuplicates, host::kNotRegularFile,
       "cannot create KORVALD.DBL in /srv/db: not a regular file"},
      {sites::kWriteDuplicates, 0,
       "cannot write KORVALD.DBL in /srv/db: fewer bytes stored than written (disk full?)"},
      {sites::kReadBlock, EIO, "cannot read QARBO001.DAT in /srv/db: Input/output error"},
      {sites::kReadBlock, 0,
       "cannot read QARBO001.DAT in /srv/db: the file is shorter than when it was read"},
      {sites::kReturnToStart, ENOENT, "cannot return to the start directory: No such file or directory"},
      {sites::kDirectoryInUse, 0, "another korvald is checking this directory"},
  };
  for (const Case& c : cases) {
    char out[512];
    EXPECT_EQ(DescribeFailure(c.site, c.error, out), c.words);
  }
  SetFailureSubject({}, {});
}

// The verdict after the failure line says what the outputs hold by then;
// a directory another run holds was not checked at all.
TEST(IoFailureTest, TheVerdictSaysWhatTheOutputsHold) {
  SetFailureSubject("/srv/db", "QARBO001.DAT");
  struct Case {
    FailureSite site;
    OutputsState state;
    std::string verdict;
  };
  // Every case gets EISDIR, so the verdicts differ by site and state alone; kDirectoryInUse leaves
  // the reason out.
  const Case cases[] = {
      {sites::kCreateReport, OutputsState::kNothing,
       "korvald: failed: cannot create KORVALD.REP in /srv/db: Is a directory; nothing was "
       "written"},
      {sites::kReadBlock, OutputsState::kReport,
       "korvald: failed: cannot read QARBO001.DAT in /srv/db: Is a directory; KORVALD.REP holds "
       "the report up to the failure"},
      {sites::kWriteDuplicates, OutputsState::kDuplicates,
       "korvald: failed: cannot write KORVALD.DBL in /srv/db: Is a directory; KORVALD.REP is "
       "complete, KORVALD.DBL holds the records copied up to the failure"},
      {sites::kReturnToStart, OutputsState::kDuplicatesDone,
       "korvald: failed: cannot return to the start directory: Is a directory; KORVALD.REP and "
       "KORVALD.DBL are complete"},
      {sites::kReturnToStartEarly, OutputsState::kReportDone,
       "korvald: failed: cannot return to the start directory: Is a directory; KORVALD.REP is "
       "complete"},
      {sites::kDirectoryInUse, OutputsState::kNothing,
       "korvald: unchecked: another korvald is checking /srv/db"},
  };
  for (const Case& c : cases) {
    // FailureVerdict takes no state argument, so it must be set before each call.
    SetOutputsState(c.state);
    char out[768];
    EXPECT_EQ(FailureVerdict(c.site, EISDIR, out), c.verdict);
  }
  SetOutputsState(OutputsState::kNothing);
  SetFailureSubject({}, {});
}

}  // namespace
}  // namespace korvald::common
