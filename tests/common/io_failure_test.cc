#include "common/io_failure.h"

#include <cerrno>
#include <gtest/gtest.h>

#include <string>

namespace korvald::common {
namespace {

// The words after a "Runtime error" line: what failed, on which file, and
// the host's reason, or what a shortfall without an error means there.
TEST(IoFailureTest, SaysWhatFailedInWords) {
  SetFailureSubject("/srv/db", "QARBO001.DAT");
  struct Case {
    FailureSite site;
    host::HostError error;
    std::string words;
  };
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

}  // namespace
}  // namespace korvald::common
