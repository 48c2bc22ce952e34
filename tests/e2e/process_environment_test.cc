// The run in unusual process surroundings: a console nobody reads any
// more, and a start directory whose path is longer than the host can name.
#include <gtest/gtest.h>

#include <string>

#include "process.h"
#include "test_support.h"

namespace korvald::e2e {
namespace {

using korvald::testing::ConsoleStream;
using korvald::testing::Cp437;
using korvald::testing::DirectoryBeyondPathLimit;
using korvald::testing::FileExists;
using korvald::testing::KorvaldBinary;
using korvald::testing::ReadFile;
using korvald::testing::RunChild;
using korvald::testing::RunOptions;
using korvald::testing::RunResult;
using korvald::testing::TempDir;
using korvald::testing::WriteFile;

// A console nobody reads must not end the run: without a terminal the
// console is standard error, and a pipe whose reader has gone
// (`korvald db 2>&1 | head -1`) would otherwise kill it with SIGPIPE.
TEST(ProcessEnvironmentTest, RunCompletesWhenStandardErrorHasNoReader) {
  TempDir dir;
  WriteFile(dir / "QARBO000.DAT", Cp437("R#:1·\r\nx~·\r\n«PG»\r\nR#:1·\r\nName·\r\n«PG»\r\n"));
  RunOptions o({}, {dir.path()});
  o.console = ConsoleStream::kBrokenPipe;  // the reader is gone before the first write
  const RunResult ended = RunChild(KorvaldBinary(), o);
  ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
  EXPECT_EQ(ended.status, 0);
  EXPECT_NE(ReadFile(dir / "KORVALD.REP").find(Cp437("Used more than once:\t1 ")), std::string::npos);
  EXPECT_TRUE(FileExists(dir / "KORVALD.DBL"));
}

// Started there, a complete run still returns at the end instead of
// failing.
TEST(ProcessEnvironmentTest, CompleteRunReturnsToAStartDirectoryTooLongToName) {
  TempDir deep;
  TempDir db;
  WriteFile(db / "QARBO000.DAT", Cp437("R#:1·\r\nName·\r\n«PG»\r\n"));
  const DirectoryBeyondPathLimit start(deep.path(), 50);  // about 5000 bytes of path
  const RunResult ended = RunChild(KorvaldBinary(), {start.path(), {db.path()}});
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0) << ended.console;
  EXPECT_EQ(ended.console.find("Runtime error"), std::string::npos) << ended.console;
  EXPECT_NE(ReadFile(db / "KORVALD.REP").find("Nothing to report for this file"), std::string::npos);
}

}  // namespace
}  // namespace korvald::e2e
